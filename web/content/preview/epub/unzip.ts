// Reading the entries of a book's ZIP: stored ones as they are, deflated ones through the
// platform's decompression stream. Inflating stops at a limit for each entry and one for the
// book, so an entry that swells far past what its record claims (a "deflate bomb") is refused
// instead of filling the page's memory.

import { readZipListing, type ZipEntry } from "../zip";

/** Most bytes one entry may inflate to. */
export const ENTRY_INFLATE_MAX = 32 * 1_048_576;
/** Most bytes all entries of a book together may inflate to. */
export const BOOK_INFLATE_MAX = 256 * 1_048_576;
const MAX_BOOK_ENTRIES = 10_000;

/** The book cannot be read here: a packing it does not know, or an entry too large. */
export class UnsupportedBook extends Error {
  constructor(message: string) {
    super(message);
    this.name = "UnsupportedBook";
  }
}

export class BookArchive {
  private entries = new Map<string, ZipEntry>();
  private inflated = new Map<string, number>();
  private total = 0;

  constructor(
    private bytes: Uint8Array,
    private limits = { entry: ENTRY_INFLATE_MAX, book: BOOK_INFLATE_MAX },
  ) {
    const listing = readZipListing(bytes, bytes.length, MAX_BOOK_ENTRIES);
    if (!listing.ok) throw new UnsupportedBook(`not a readable ZIP (${listing.reason})`);
    for (const e of listing.entries) if (!e.folder) this.entries.set(e.name, e);
  }

  has(name: string): boolean {
    return this.entries.has(name);
  }

  entry(name: string): ZipEntry | undefined {
    return this.entries.get(name);
  }

  /** The entry's bytes; null when the book has no such entry. */
  async read(name: string): Promise<Uint8Array | null> {
    const e = this.entries.get(name);
    if (!e) return null;
    const view = new DataView(this.bytes.buffer, this.bytes.byteOffset, this.bytes.byteLength);
    if (e.offset + 30 > this.bytes.length || view.getUint32(e.offset, true) !== 0x04034b50) throw new UnsupportedBook("damaged entry");
    const start = e.offset + 30 + view.getUint16(e.offset + 26, true) + view.getUint16(e.offset + 28, true);
    const packed = this.bytes.subarray(start, start + e.packed);
    if (e.method === 0) return packed;
    if (e.method !== 8) throw new UnsupportedBook(`packing method ${e.method}`);
    // An entry read before counts once toward the book.
    const before = this.inflated.get(name) ?? 0;
    const room = Math.min(this.limits.entry, this.limits.book - (this.total - before));
    const out = await inflateRaw(packed, room);
    this.total += out.length - before;
    this.inflated.set(name, out.length);
    return out;
  }

  async text(name: string): Promise<string | null> {
    const bytes = await this.read(name);
    return bytes ? new TextDecoder("utf-8").decode(bytes) : null;
  }
}

/** Inflates raw deflate data, refusing once the output would pass `limit` bytes. */
export async function inflateRaw(packed: Uint8Array, limit: number): Promise<Uint8Array> {
  const input = new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(packed);
      controller.close();
    },
  });
  // Output comes as it is read, so stopping at the limit stops the inflating too.
  const stream = input.pipeThrough(new DecompressionStream("deflate-raw") as unknown as ReadableWritablePair<Uint8Array, Uint8Array>);
  const reader = stream.getReader();
  const parts: Uint8Array[] = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > limit) {
        await reader.cancel().catch(() => {});
        throw new UnsupportedBook("an entry inflates past its limit");
      }
      parts.push(value);
    }
  } catch (err) {
    if (err instanceof UnsupportedBook) throw err;
    throw new UnsupportedBook("damaged deflate data");
  }
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
