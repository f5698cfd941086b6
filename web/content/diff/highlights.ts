// Highlighting a diff a window at a time, as a code editor does: the view says which hunks its
// rows show (and those a little ahead), and those are highlighted, the nearest first, a batch at a
// time with one batch in flight, each hunk once. A scroll replaces what is wanted, so the place in
// view comes next whatever was wanted before. Until its markup arrives a line shows as plain text
// in a row of the same height.
import { highlightSides } from "./client";
import { applyMarkup, hunkSides, languageOf, sideOf, type HighlightSide } from "./markup";
import type { DiffFile } from "./parse";

export interface HunkRef {
  file: number;
  hunk: number;
}

/**
 * Characters of hunk text asked for in one batch (more when one hunk alone is longer): small, so
 * that the place a scroll comes to waits for little more than the batch already out.
 */
export const BATCH_CHARS = 16 * 1024;

const keyOf = (r: HunkRef) => `${r.file}:${r.hunk}`;

export class DiffHighlights {
  readonly started = performance.now();
  #state = new Map<string, "asked" | "done">();
  #wanted: HunkRef[] = [];
  #busy = false;
  #closed = false;
  #version = 0;
  #shown: readonly HunkRef[] = [];
  #firstScreenMs: number | null = null;
  #listeners = new Set<() => void>();

  constructor(
    private readonly files: readonly DiffFile[],
    private readonly run: (sides: HighlightSide[]) => Promise<string[][]> = highlightSides,
  ) {}

  subscribe = (listener: () => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };
  /** Grows each time markup arrives. */
  version = () => this.#version;

  /** Whether the hunk's lines carry their markup (or never will: no language). */
  done(ref: HunkRef): boolean {
    return this.#state.get(keyOf(ref)) === "done";
  }

  /** Whether a hunk in view still waits for its markup. */
  busy = () => this.#shown.some((r) => !this.done(r));

  /** How long the first screen took to show highlighted; null until it has. */
  firstScreenMs = () => this.#firstScreenMs;

  /**
   * The hunks in view and those to highlight after them, nearest first, in place of those wanted
   * before.
   */
  want(shown: readonly HunkRef[], ahead: readonly HunkRef[] = []): void {
    this.#shown = shown;
    this.#wanted = [...shown, ...ahead].filter((r) => !this.#state.has(keyOf(r)));
    this.#pump();
  }

  /** Left: markup still on its way is dropped. */
  close(): void {
    this.#closed = true;
  }

  #pump(): void {
    if (this.#busy || this.#closed) return;
    const batch: { ref: HunkRef; from: number }[] = [];
    const sides: HighlightSide[] = [];
    let chars = 0;
    let quiet = false;
    // What is in view goes alone, before anything ahead of it.
    const inView = new Set(this.#shown.map(keyOf));
    const viewFirst = this.#wanted.some((r) => inView.has(keyOf(r)) && !this.#state.has(keyOf(r)));
    while (this.#wanted.length > 0 && (batch.length === 0 || chars < BATCH_CHARS)) {
      if (viewFirst && batch.length > 0 && !inView.has(keyOf(this.#wanted[0]!))) break;
      const ref = this.#wanted.shift()!;
      const key = keyOf(ref);
      if (this.#state.has(key)) continue;
      const hunk = this.files[ref.file]?.hunks[ref.hunk];
      const lang = languageOf(this.files[ref.file]?.path ?? "");
      if (!hunk || !lang) {
        // Nothing to colour: its plain lines are final.
        this.#state.set(key, "done");
        quiet = true;
        continue;
      }
      const { olds, news } = hunkSides(hunk);
      const old = sideOf(lang, olds);
      const now = sideOf(lang, news);
      this.#state.set(key, "asked");
      batch.push({ ref, from: sides.length });
      sides.push(old, now);
      chars += old.text.length + now.text.length;
    }
    if (batch.length === 0) {
      if (quiet || (this.#firstScreenMs === null && !this.busy())) this.#changed();
      return;
    }
    this.#busy = true;
    const settle = (markup: string[][] | null) => {
      if (this.#closed) return;
      for (const { ref, from } of batch) {
        if (markup) applyMarkup(this.files[ref.file]!.hunks[ref.hunk]!, markup[from]!, markup[from + 1]!);
        // Failing everywhere leaves the lines plain, and is not tried again.
        this.#state.set(keyOf(ref), "done");
      }
      this.#changed();
    };
    this.run(sides)
      .then(settle, () => settle(null))
      .finally(() => {
        this.#busy = false;
        this.#pump();
      });
  }

  #changed(): void {
    if (this.#firstScreenMs === null && !this.busy()) this.#firstScreenMs = performance.now() - this.started;
    this.#version++;
    for (const l of this.#listeners) l();
  }
}
