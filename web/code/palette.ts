// The command palette's items and fuzzy matching: every query character in order; a match at
// a word start costs nothing, right after the previous match a little, else one plus the gap;
// longer labels cost a little more, so the shorter of two equal matches comes first.

export type PaletteGroup = "action" | "page" | "project" | "chat" | "branch" | "file";
export const PALETTE_GROUPS: readonly PaletteGroup[] = ["action", "page", "project", "chat", "branch", "file"];
export const PALETTE_LIMIT = 40;

export interface PaletteItem {
  id: string;
  group: PaletteGroup;
  label: string;
  hint?: string;
  run: () => void;
}

export interface Match {
  score: number;
  /** Indexes of the label's matched characters. */
  marks: number[];
}

const isWordChar = (c: string) => /[\p{L}\p{N}]/u.test(c);

function wordStart(label: string, i: number): boolean {
  if (i === 0) return true;
  const prev = label[i - 1]!;
  const here = label[i]!;
  if (!isWordChar(prev)) return isWordChar(here);
  return prev === prev.toLowerCase() && here !== here.toLowerCase();
}

/** The cost of matching at label position j after a match at k (-1: none yet). */
const stepCost = (label: string, j: number, k: number) => (wordStart(label, j) ? 0 : j === k + 1 ? 0.2 : 1 + (j - k - 1));

/** The cheapest way to find the query in the label, or null when it is not there. */
export function fuzzyMatch(query: string, label: string): Match | null {
  const q = [...query.toLowerCase()].filter((c) => c.trim() !== "");
  const lower = label.toLowerCase();
  const length = [...label].length;
  if (q.length === 0) return { score: length * 0.01, marks: [] };
  // Only the positions holding each query character are tried; each keeps its cheapest way there.
  type Cell = { at: number; cost: number; prev: Cell | null };
  let row: Cell[] = [{ at: -1, cost: 0, prev: null }];
  for (const c of q) {
    const next: Cell[] = [];
    for (let j = lower.indexOf(c, row[0]!.at + 1); j >= 0; j = lower.indexOf(c, j + 1)) {
      let best: Cell | null = null;
      for (const k of row) {
        if (k.at >= j) break;
        const cost = k.cost + stepCost(label, j, k.at);
        if (!best || cost < best.cost) best = { at: j, cost, prev: k };
      }
      if (best) next.push(best);
    }
    if (next.length === 0) return null;
    row = next;
  }
  let end = row[0]!;
  for (const cell of row) if (cell.cost < end.cost) end = cell;
  const marks: number[] = [];
  for (let cell: Cell | null = end; cell && cell.at >= 0; cell = cell.prev) marks.unshift(cell.at);
  return { score: end.cost + length * 0.01, marks };
}

export interface Found {
  item: PaletteItem;
  marks: number[];
}

/** What the palette lists for a query: at most 40; without a query no files and groups in order. */
export function searchPalette(items: readonly PaletteItem[], query: string): Found[] {
  const groupRank = (g: PaletteGroup) => PALETTE_GROUPS.indexOf(g);
  if (!query.trim())
    return items
      .filter((i) => i.group !== "file")
      .map((item, at) => ({ item, at }))
      .sort((a, b) => groupRank(a.item.group) - groupRank(b.item.group) || a.at - b.at)
      .slice(0, PALETTE_LIMIT)
      .map(({ item }) => ({ item, marks: [] }));
  const found: (Found & { score: number; at: number })[] = [];
  items.forEach((item, at) => {
    const m = fuzzyMatch(query, item.label);
    if (m) found.push({ item, marks: m.marks, score: m.score, at });
  });
  found.sort((a, b) => a.score - b.score || groupRank(a.item.group) - groupRank(b.item.group) || a.at - b.at);
  return found.slice(0, PALETTE_LIMIT).map(({ item, marks }) => ({ item, marks }));
}
