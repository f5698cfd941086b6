// Where a PDF was left: page, fraction into it and zoom, per file, kept in memory and in local
// storage with an index that forgets the oldest files.

export interface PdfPosition {
  page: number;
  frac: number;
  zoom: number;
}

const PREFIX = "quarn.pdfpos.";
const INDEX = "quarn.pdfpos.index";
export const MEMORY_ENTRIES = 50;
export const STORED_ENTRIES = 60;

const memory = new Map<string, PdfPosition>();

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function valid(v: unknown): PdfPosition | null {
  if (typeof v !== "object" || v === null) return null;
  const { page, frac, zoom } = v as Record<string, unknown>;
  if (typeof page !== "number" || !Number.isInteger(page) || page < 1) return null;
  if (typeof frac !== "number" || !(frac >= 0 && frac <= 1)) return null;
  if (typeof zoom !== "number" || !Number.isFinite(zoom)) return null;
  return { page, frac, zoom };
}

export function savePosition(id: string, pos: PdfPosition): void {
  memory.delete(id);
  memory.set(id, pos);
  if (memory.size > MEMORY_ENTRIES) memory.delete(memory.keys().next().value!);
  const store = storage();
  if (!store) return;
  try {
    let index: string[] = [];
    try {
      const parsed: unknown = JSON.parse(store.getItem(INDEX) ?? "[]");
      if (Array.isArray(parsed)) index = parsed.filter((x): x is string => typeof x === "string");
    } catch {
      // A damaged index starts again.
    }
    index = [...index.filter((x) => x !== id), id];
    while (index.length > STORED_ENTRIES) store.removeItem(PREFIX + index.shift()!);
    store.setItem(PREFIX + id, JSON.stringify(pos));
    store.setItem(INDEX, JSON.stringify(index));
  } catch {
    // Storage full or refused: the memory copy still serves this session.
  }
}

export function loadPosition(id: string): PdfPosition | null {
  const held = memory.get(id);
  if (held) return held;
  try {
    const text = storage()?.getItem(PREFIX + id);
    return text ? valid(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

/** Forgets the positions held in memory (storage stays). */
export function forgetPositionsInMemory(): void {
  memory.clear();
}
