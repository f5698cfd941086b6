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

/** Only this much of a label takes part in matching: a path of thousands of characters must not
 *  slow typing; the rest still shows. */
export const MATCH_CHARS = 512;

const isWordChar = (c: string) => /[\p{L}\p{N}]/u.test(c);

/** Whether each position of the label starts a word (after a separator, or a lower-to-upper turn). */
function wordStarts(label: string): boolean[] {
  const out = new Array<boolean>(label.length);
  let prevWord = false;
  let prevLower = false;
  for (let i = 0; i < label.length; i++) {
    const here = label[i]!;
    const word = isWordChar(here);
    const upper = here !== here.toLowerCase();
    out[i] = i === 0 || (!prevWord ? word : prevLower && upper);
    prevWord = word;
    prevLower = here === here.toLowerCase();
  }
  return out;
}

/**
 * The cheapest way to find the query in the label, or null when it is not there. Matching at j
 * after a match at k costs 0 at a word start, 0.2 right after k, else j - k (one plus the gap);
 * for each query character one sweep over the label keeps the cheapest earlier match and the
 * cheapest "cost - position", so the whole match takes query length × label length steps.
 */
export function fuzzyMatch(query: string, text: string): Match | null {
  const label = text.length > MATCH_CHARS ? text.slice(0, MATCH_CHARS) : text;
  const q = [...query.toLowerCase()].filter((c) => c.trim() !== "");
  const n = label.length;
  const length = [...label].length;
  if (q.length === 0) return { score: length * 0.01, marks: [] };
  if (q.length > n) return null;
  const lower = [...label].flatMap((c) => (c.length === 2 ? [c.toLowerCase(), ""] : [c.toLowerCase()]));
  // Most labels do not hold the query at all: one greedy pass says so before any costs.
  let seen = 0;
  for (let j = 0; j < n && seen < q.length; j++) if (lower[j] === q[seen]) seen++;
  if (seen < q.length) return null;
  const starts = wordStarts(label);
  // cost[j]: the cheapest match of the query so far ending at j (Infinity: none); from[i][j]: where
  // the previous character matched (-1: the start).
  let cost = new Float64Array(n).fill(Infinity);
  const from: Int32Array[] = [];
  for (let i = 0; i < q.length; i++) {
    const next = new Float64Array(n).fill(Infinity);
    const back = new Int32Array(n).fill(-2);
    // The start counts as a match at -1 with no cost, before the first character only.
    let anyCost = i === 0 ? 0 : Infinity;
    let anyAt = -1;
    let shiftCost = i === 0 ? 1 : Infinity; // cost - k for k = -1
    let shiftAt = -1;
    for (let j = 0; j < n; j++) {
      if (lower[j] === q[i]) {
        let best = Infinity;
        let at = -2;
        if (starts[j]) {
          best = anyCost;
          at = anyAt;
        } else {
          const adjacent = j === 0 ? (i === 0 ? 0.2 : Infinity) : cost[j - 1]! + 0.2;
          if (adjacent < best) [best, at] = [adjacent, j - 1];
          // Gaps of one or more: k <= j - 2, kept in shiftCost until this j is passed.
          if (shiftCost + j < best) [best, at] = [shiftCost + j, shiftAt];
        }
        next[j] = best;
        back[j] = at;
      }
      // Earlier matches become available to later positions (k = j for the word-start case;
      // k = j - 1 joins the gap case one step later, so that k = j - 1 is only "adjacent").
      if (cost[j]! < anyCost) [anyCost, anyAt] = [cost[j]!, j];
      if (j >= 1 && cost[j - 1]! - (j - 1) < shiftCost) [shiftCost, shiftAt] = [cost[j - 1]! - (j - 1), j - 1];
    }
    cost = next;
    from.push(back);
    if (!cost.some(Number.isFinite)) return null;
  }
  let end = -1;
  for (let j = 0; j < n; j++) if (Number.isFinite(cost[j]!) && (end < 0 || cost[j]! < cost[end]!)) end = j;
  const marks: number[] = [];
  for (let i = q.length - 1, j = end; i >= 0 && j >= 0; j = from[i]![j]!, i--) marks.unshift(j);
  return { score: cost[end]! + length * 0.01, marks };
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
