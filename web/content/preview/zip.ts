// The listing of a ZIP archive from its last bytes: the end-of-central-directory record, then
// the central directory's entries. ZIP64 archives and directories that start before the bytes
// read are not listed.

/** How many bytes from the end of the file are read. */
export const ZIP_TAIL = 262_144;
export const ZIP_MAX_ENTRIES = 500;
const END_SIGNATURE = 0x06054b50;
const ENTRY_SIGNATURE = 0x02014b50;
const END_SIZE = 22;
const MAX_COMMENT = 65_535;

export interface ZipEntry {
  name: string;
  size: number;
  packed: number;
  folder: boolean;
  /** How the entry is packed (0 stored, 8 deflated) and where its local header starts. */
  method: number;
  offset: number;
}

export type ZipListing =
  | { ok: true; entries: ZipEntry[]; total: number; cut: boolean }
  | { ok: false; reason: "not_zip" | "zip64" | "outside" | "damaged" };

/** Lists the archive whose last bytes are `tail`, of a file of `fileSize` bytes. */
export function readZipListing(tail: Uint8Array, fileSize: number, maxEntries = ZIP_MAX_ENTRIES): ZipListing {
  const view = new DataView(tail.buffer, tail.byteOffset, tail.byteLength);
  // The record sits at the end, followed only by a comment of at most 65,535 bytes.
  // A comment may hold the signature too: the real record is the one whose comment reaches the
  // end exactly, else the last one found.
  let end = -1;
  let nearest = -1;
  for (let at = tail.length - END_SIZE; at >= Math.max(0, tail.length - END_SIZE - MAX_COMMENT); at--) {
    if (view.getUint32(at, true) !== END_SIGNATURE) continue;
    if (nearest < 0) nearest = at;
    if (at + END_SIZE + view.getUint16(at + 20, true) === tail.length) {
      end = at;
      break;
    }
  }
  if (end < 0) end = nearest;
  if (end < 0) return { ok: false, reason: "not_zip" };
  const count = view.getUint16(end + 10, true);
  const dirSize = view.getUint32(end + 12, true);
  const dirOffset = view.getUint32(end + 16, true);
  if (count === 0xffff || dirOffset === 0xffffffff || dirSize === 0xffffffff) return { ok: false, reason: "zip64" };
  // Where the tail starts in the file; the directory must lie inside it.
  const tailStart = fileSize - tail.length;
  const start = dirOffset - tailStart;
  if (start < 0 || start + dirSize > end) return { ok: false, reason: "outside" };
  const names = new TextDecoder("utf-8");
  const entries: ZipEntry[] = [];
  let at = start;
  while (entries.length < Math.min(count, maxEntries)) {
    if (at + 46 > end || view.getUint32(at, true) !== ENTRY_SIGNATURE) return { ok: false, reason: "damaged" };
    const nameLength = view.getUint16(at + 28, true);
    const extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true);
    if (at + 46 + nameLength > end) return { ok: false, reason: "damaged" };
    const name = names.decode(tail.subarray(at + 46, at + 46 + nameLength));
    entries.push({ name, packed: view.getUint32(at + 20, true), size: view.getUint32(at + 24, true), folder: name.endsWith("/"), method: view.getUint16(at + 10, true), offset: view.getUint32(at + 42, true) });
    at += 46 + nameLength + extra + comment;
  }
  return { ok: true, entries, total: count, cut: count > entries.length };
}
