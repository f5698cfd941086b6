// File names that come from elsewhere (a service's answer) are only suggestions: made safe before
// a save dialog sees them.

/** The longest file name a suggestion keeps, in characters (extension included). */
export const MAX_FILE_NAME = 120;

/** Control characters, marks that turn text direction, and what file systems refuse in a name. */
function refused(ch: string): boolean {
  const code = ch.codePointAt(0)!;
  return code <= 0x1f || (code >= 0x7f && code <= 0x9f) || code === 0x200e || code === 0x200f || (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || '<>:"|?*'.includes(ch);
}

// Names Windows keeps for devices, in any case and with any extension.
const RESERVED = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])(\..*)?$/i;

/**
 * A file name that came from elsewhere (a service's answer), made safe to suggest to a save
 * dialog: only its last piece after any "/" or "\", without control characters or the characters
 * file systems refuse, without leading dots or trailing dots and spaces, never a reserved device
 * name, at most MAX_FILE_NAME characters with its extension kept. Empty when nothing usable is left.
 */
export function safeFileName(name: string): string {
  let out = [...(name.split(/[/\\]/).pop() ?? "")].filter((ch) => !refused(ch)).join("");
  out = out.trim().replace(/^\.+/, "").replace(/[. ]+$/, "");
  if (RESERVED.test(out)) return "";
  const chars = [...out];
  if (chars.length > MAX_FILE_NAME) {
    const dot = out.lastIndexOf(".");
    const ext = dot > 0 ? [...out.slice(dot)] : [];
    const keep = ext.length > 0 && ext.length <= 16 ? ext : [];
    out = chars.slice(0, MAX_FILE_NAME - keep.length).join("").replace(/[. ]+$/, "") + keep.join("");
  }
  return out;
}

/**
 * The file name a Content-Disposition header suggests: the extended `filename*` first (its
 * "UTF-8''" prefix dropped and the rest percent-decoded), else the plain `filename`. Made safe
 * with safeFileName; empty when the header names none.
 */
export function fileNameFromDisposition(header: string | null | undefined): string {
  if (!header) return "";
  const extended = /(?:^|;)\s*filename\*\s*=\s*([^;]+)/i.exec(header)?.[1]?.trim();
  if (extended) {
    const m = /^([\w-]*)'[^']*'(.*)$/.exec(extended.replace(/^"(.*)"$/, "$1"));
    if (m) {
      try {
        const name = safeFileName(decodeURIComponent(m[2]!));
        if (name) return name;
      } catch {
        // A broken encoding: the plain name, if any, stands.
      }
    }
  }
  const plain = /(?:^|;)\s*filename\s*=\s*("(?:[^"\\]|\\.)*"|[^;]*)/i.exec(header)?.[1]?.trim() ?? "";
  const unquoted = plain.startsWith('"') ? plain.slice(1, -1).replace(/\\(.)/g, "$1") : plain;
  return safeFileName(unquoted);
}
