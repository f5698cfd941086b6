// Text bodies: decoding the first bytes of a file, pretty JSON, and delimited tables as a grid.

/** JSON is pretty-printed only up to this many characters. */
export const JSON_PRETTY_MAX = 524_288;
/** Column widths are measured on this many rows. */
export const WIDTH_ROWS = 200;
export const MIN_COLUMN = 3;
export const MAX_COLUMN = 40;
/** Lines shown at first, and added each time the end comes near. */
export const FIRST_LINES = 400;
export const MORE_LINES = 1_200;

/** The length of a UTF-8 sequence that ends `bytes` unfinished (0 when the last character is whole). */
function unfinishedTail(bytes: Uint8Array): number {
  for (let back = 1; back <= Math.min(3, bytes.length); back++) {
    const b = bytes[bytes.length - back]!;
    if ((b & 0xc0) === 0x80) continue; // a continuation byte: look further back
    const need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

/** UTF-8 text of the bytes; a file cut short loses the half character at its end, not a "�". */
export function decodeText(bytes: Uint8Array, cut: boolean): string {
  const whole = cut ? bytes.subarray(0, bytes.length - unfinishedTail(bytes)) : bytes;
  return new TextDecoder("utf-8").decode(whole);
}

function scalarCount(text: string, stopAfter: number): number {
  let n = 0;
  for (let i = 0; i < text.length && n <= stopAfter; i++, n++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) i++;
  }
  return n;
}

/** JSON indented with two spaces; null when the text is cut, too long or not JSON. */
export function prettyJson(text: string, cut: boolean): string | null {
  if (cut || scalarCount(text, JSON_PRETTY_MAX) > JSON_PRETTY_MAX) return null;
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return null;
  }
}

/** Rows of delimited text: quoted fields may hold the delimiter, line breaks and doubled quotes. */
export function parseDelimited(text: string, delimiter: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  let i = 0;
  const endField = () => {
    row.push(field);
    field = "";
  };
  while (i < text.length) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else field += c;
      i++;
      continue;
    }
    if (c === '"' && field === "") quoted = true;
    else if (c === delimiter) endField();
    else if (c === "\n" || c === "\r") {
      endField();
      rows.push(row);
      row = [];
      if (c === "\r" && text[i + 1] === "\n") i++;
    } else field += c;
    i++;
  }
  if (field !== "" || row.length > 0) {
    endField();
    rows.push(row);
  }
  return rows;
}

/** Each column's width in characters: its widest cell of the first rows, kept to 3..40, plus 2. */
export function columnWidths(rows: readonly (readonly string[])[]): number[] {
  const widths: number[] = [];
  for (const row of rows.slice(0, WIDTH_ROWS)) {
    row.forEach((cell, i) => {
      widths[i] = Math.max(widths[i] ?? 0, [...cell].length);
    });
  }
  return widths.map((w) => Math.min(MAX_COLUMN, Math.max(MIN_COLUMN, w)) + 2);
}

/** The lines of a text, without the empty one after a final line break. */
export function textLines(text: string): string[] {
  const lines = text.split(/\r\n|\n|\r/);
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// What an HTML file may do in its frame: draw itself with its own styles and inline pictures.
// Nothing loads from anywhere (no tracking pixels, no fonts from a third party), no script runs
// (the frame's sandbox), and links cannot take the frame elsewhere (they would open a new
// window, which the sandbox refuses).
const HTML_POLICY = "default-src 'none'; img-src data:; media-src data:; font-src data:; style-src 'unsafe-inline'";

/** The document a sandboxed frame shows for an HTML file. */
export function sandboxedHtml(html: string): string {
  const rest = html.replace(/^\uFEFF/, "").replace(/^\s*<!doctype[^>]*>/i, "");
  return `<!doctype html><meta http-equiv="Content-Security-Policy" content="${HTML_POLICY}"><meta name="referrer" content="no-referrer"><base target="_blank">${rest}`;
}
