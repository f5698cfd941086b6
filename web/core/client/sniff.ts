
import { lookupTable } from "../guards";// What a file's first bytes say it is, to warn when they contradict its extension.

export type SniffedKind = "pdf" | "image" | "media" | "zip" | "ole" | "text" | "binary" | "unknown";

export interface ContentMismatch {
  ext: string;
  expected: SniffedKind;
  actual: SniffedKind;
}

/** How many leading bytes are read for the check. */
export const SNIFF_BYTES = 4096;

const EXPECTED: Record<string, SniffedKind> = lookupTable({
  pdf: "pdf",
  png: "image",
  jpg: "image",
  jpeg: "image",
  gif: "image",
  webp: "image",
  docx: "zip",
  xlsx: "zip",
  pptx: "zip",
});

const ascii = (b: Uint8Array, at: number, text: string) => {
  for (let i = 0; i < text.length; i++) if (b[at + i] !== text.charCodeAt(i)) return false;
  return true;
};
const bytesAt = (b: Uint8Array, at: number, want: number[]) => want.every((v, i) => b[at + i] === v);

const OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// Tab, line feed, form feed, carriage return and escape are usual in text.
const TEXT_CONTROLS = new Set([0x09, 0x0a, 0x0c, 0x0d, 0x1b]);

function hasPdfMark(b: Uint8Array): boolean {
  const end = Math.min(b.length, 1024) - 5;
  for (let i = 0; i <= end; i++) if (ascii(b, i, "%PDF-")) return true;
  return false;
}

const hasUtf16Mark = (b: Uint8Array) => (b[0] === 0xff && b[1] === 0xfe) || (b[0] === 0xfe && b[1] === 0xff);

function isText(b: Uint8Array): boolean {
  try {
    // stream: a character cut off at the end of the sample is not an error.
    new TextDecoder("utf-8", { fatal: true }).decode(b, { stream: true });
  } catch {
    return false;
  }
  let controls = 0;
  for (const byte of b) {
    if (byte === 0) return false;
    if ((byte < 0x20 && !TEXT_CONTROLS.has(byte)) || byte === 0x7f) controls++;
  }
  return controls <= Math.max(2, b.length / 100);
}

export function sniffKind(b: Uint8Array): SniffedKind {
  if (b.length === 0) return "unknown";
  if (hasPdfMark(b)) return "pdf";
  if (
    bytesAt(b, 0, PNG) ||
    bytesAt(b, 0, [0xff, 0xd8, 0xff]) ||
    ascii(b, 0, "GIF8") ||
    (ascii(b, 0, "RIFF") && ascii(b, 8, "WEBP")) ||
    ascii(b, 0, "BM") ||
    ascii(b, 0, "II*\0") ||
    ascii(b, 0, "MM\0*")
  ) {
    return "image";
  }
  // FF FE opens UTF-16 text far more often than an MPEG layer I frame.
  if (hasUtf16Mark(b)) return "text";
  if (ascii(b, 4, "ftyp")) return ascii(b, 8, "avif") || ascii(b, 8, "avis") ? "image" : "media";
  if (
    ascii(b, 0, "ID3") ||
    ascii(b, 0, "OggS") ||
    ascii(b, 0, "fLaC") ||
    bytesAt(b, 0, [0x1a, 0x45, 0xdf, 0xa3]) ||
    (ascii(b, 0, "RIFF") && (ascii(b, 8, "WAVE") || ascii(b, 8, "AVI "))) ||
    (b[0] === 0xff && b.length > 1 && ((b[1] as number) & 0xe0) === 0xe0)
  ) {
    return "media";
  }
  if (ascii(b, 0, "PK\x03\x04") || ascii(b, 0, "PK\x05\x06")) return "zip";
  if (bytesAt(b, 0, OLE)) return "ole";
  return isText(b) ? "text" : "binary";
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** A known expectation from the extension that a known sniffed kind contradicts; else null. */
export function contentMismatch(name: string, head: Uint8Array): ContentMismatch | null {
  const ext = extensionOf(name);
  const expected = EXPECTED[ext];
  if (!expected) return null;
  const actual = sniffKind(head);
  return actual !== "unknown" && actual !== expected ? { ext, expected, actual } : null;
}
