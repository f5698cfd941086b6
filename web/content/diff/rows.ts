// What a diff view lists: a row per file, hunk and line (or side-by-side pair), with long runs of
// unchanged lines folded, each row of a fixed height so that a long diff can be windowed.
import type { DiffFile, DiffLine } from "./parse";

export type DiffMode = "unified" | "split";

/** `file` and `hunk` are indexes into the files and the file's hunks. */
export type DiffRow =
  | { t: "file"; file: number }
  | { t: "hunk"; file: number; hunk: number; header: string }
  | { t: "line"; file: number; hunk: number; line: DiffLine; lineIdx: number }
  | { t: "pair"; file: number; hunk: number; left: DiffLine | null; right: DiffLine | null; leftIdx: number | null; rightIdx: number | null }
  | { t: "fold"; file: number; hunk: number; from: number; count: number };

const HEIGHTS: Readonly<Record<DiffRow["t"], number>> = { file: 40, hunk: 28, fold: 26, line: 22, pair: 22 };

/** The height of a row in pixels. */
export const rowHeight = (row: DiffRow): number => HEIGHTS[row.t];

/** The key that names a fold in `opened`. */
export const foldKey = (file: number, hunk: number, from: number) => `${file}:${hunk}:${from}`;

/**
 * The runs of context lines to fold, as [from, to) line indexes: a run longer than `context`
 * lines on both sides plus one keeps `context` lines next to each change around it (none before
 * it at the start of the hunk, none after it at the end).
 */
export function foldRanges(lines: readonly DiffLine[], context = 3): [number, number][] {
  const out: [number, number][] = [];
  for (let i = 0; i < lines.length; ) {
    if (lines[i]!.kind !== "ctx") {
      i++;
      continue;
    }
    const start = i;
    while (i < lines.length && lines[i]!.kind === "ctx") i++;
    if (i - start <= 2 * context + 1) continue;
    const from = start === 0 ? 0 : start + context;
    const to = i === lines.length ? i : i - context;
    out.push([from, to]);
  }
  return out;
}

export interface LinePair {
  left: DiffLine | null;
  right: DiffLine | null;
  leftIdx: number | null;
  rightIdx: number | null;
}

/**
 * The side-by-side pairs: a context line beside itself; a block of deletions and the additions
 * right after it beside each other index by index, the shorter side padded with empty cells.
 */
export function pairLines(lines: readonly DiffLine[]): LinePair[] {
  const out: LinePair[] = [];
  for (let i = 0; i < lines.length; ) {
    const line = lines[i]!;
    if (line.kind === "ctx") {
      out.push({ left: line, right: line, leftIdx: i, rightIdx: i });
      i++;
      continue;
    }
    const dels = i;
    while (i < lines.length && lines[i]!.kind === "del") i++;
    const adds = i;
    while (i < lines.length && lines[i]!.kind === "add") i++;
    const delCount = adds - dels;
    const addCount = i - adds;
    for (let k = 0; k < Math.max(delCount, addCount); k++) {
      const l = k < delCount ? dels + k : null;
      const r = k < addCount ? adds + k : null;
      out.push({ left: l === null ? null : lines[l]!, right: r === null ? null : lines[r]!, leftIdx: l, rightIdx: r });
    }
  }
  return out;
}

export interface RowOptions {
  mode: DiffMode;
  /** Fold keys (`foldKey`) the user opened. */
  opened?: ReadonlySet<string>;
  /** Indexes of the files shown by their file row only. */
  collapsedFiles?: ReadonlySet<number>;
}

const NONE: ReadonlySet<never> = new Set();

/** The rows of a diff view. */
export function diffRows(files: readonly DiffFile[], { mode, opened = NONE, collapsedFiles = NONE }: RowOptions): DiffRow[] {
  const rows: DiffRow[] = [];
  files.forEach((f, file) => {
    rows.push({ t: "file", file });
    if (f.binary || collapsedFiles.has(file)) return;
    f.hunks.forEach((h, hunk) => {
      rows.push({ t: "hunk", file, hunk, header: h.header });
      // Folds that stay closed, by the line they start at.
      const folds = new Map<number, number>();
      for (const [from, to] of foldRanges(h.lines)) if (!opened.has(foldKey(file, hunk, from))) folds.set(from, to);
      // A combined diff has one column per parent, not two sides: it is always drawn unified.
      if (mode === "unified" || f.combined) {
        for (let i = 0; i < h.lines.length; i++) {
          const to = folds.get(i);
          if (to !== undefined) {
            rows.push({ t: "fold", file, hunk, from: i, count: to - i });
            i = to - 1;
          } else rows.push({ t: "line", file, hunk, line: h.lines[i]!, lineIdx: i });
        }
        return;
      }
      // A folded run is context only, so its lines are consecutive pairs of a line with itself.
      let skipTo = -1;
      for (const p of pairLines(h.lines)) {
        if (p.leftIdx !== null && p.leftIdx < skipTo) continue;
        const to = p.leftIdx === null ? undefined : folds.get(p.leftIdx);
        if (to !== undefined) {
          rows.push({ t: "fold", file, hunk, from: p.leftIdx!, count: to - p.leftIdx! });
          skipTo = to;
        } else rows.push({ t: "pair", file, hunk, ...p });
      }
    });
  });
  return rows;
}

/** The hunks that rows [from, to) show, in their order, each once. */
export function hunksIn(rows: readonly DiffRow[], from: number, to: number): { file: number; hunk: number }[] {
  const out: { file: number; hunk: number }[] = [];
  for (let i = Math.max(0, from); i < Math.min(rows.length, to); i++) {
    const row = rows[i]!;
    if (row.t === "file") continue;
    const last = out[out.length - 1];
    if (last?.file !== row.file || last.hunk !== row.hunk) out.push({ file: row.file, hunk: row.hunk });
  }
  return out;
}
