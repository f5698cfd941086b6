// KaTeX and highlight.js stay out of the first paint and out of memory until a reply first holds
// code or math: loaded ahead of need, they and KaTeX's style sheet stayed in the web process of every
// chat that never showed either. Meanwhile code shows as plain text and math as its TeX; a failed
// load leaves them so.
import { useEffect, useReducer, useState, useSyncExternalStore } from "react";
import type { Options } from "react-markdown";

type PluggableList = NonNullable<Options["rehypePlugins"]>;

export interface RichPlugins {
  /** KaTeX's markup for a formula (null for one too large to typeset); null when KaTeX could not load. */
  math: ((tex: string, display: boolean) => string | null) | null;
  /** The markup of a formula typeset before, undefined when it has not been. */
  typesetBefore: (tex: string, display: boolean) => string | null | undefined;
  highlight: PluggableList;
}

const NONE: RichPlugins = { math: null, typesetBefore: () => undefined, highlight: [] };
let loaded: RichPlugins | null = null;
let loading: Promise<RichPlugins> | null = null;
const listeners = new Set<() => void>();

export function loadRich(): Promise<RichPlugins> {
  // Two chunks: the diff view loads the highlighting half without KaTeX.
  loading ??= Promise.all([
    import("./rich-plugins").then((m) => ({ math: m.renderMath, typesetBefore: m.typesetBefore }), () => NONE),
    import("./highlight-plugins").then((m) => m.highlightPlugins, () => NONE.highlight),
  ]).then(([{ math, typesetBefore }, highlight]) => {
    const plugins: RichPlugins = { math, typesetBefore, highlight };
    loaded = plugins;
    for (const fn of listeners) fn();
    return plugins;
  });
  return loading;
}

const subscribe = (fn: () => void) => {
  listeners.add(fn);
  return () => void listeners.delete(fn);
};

/** The loaded plugins, for components outside a hook's reach (null before they load). */
export const richNow = () => loaded;

/** The plugins once loaded (null before); starts the load when `needed`. */
export function useRichPlugins(needed: boolean): RichPlugins | null {
  const plugins = useSyncExternalStore(subscribe, () => loaded, () => null);
  useEffect(() => {
    if (!loaded && needed) void loadRich();
  }, [needed]);
  return plugins;
}

// ---- typesetting in time slices -----------------------------------------------------------------
// A reply with thousands of formulas would typeset them all in one task and block the page for
// seconds. Formulas are typeset as they render while the current task has spent less than a
// slice on them; the rest show their TeX and are typeset a slice at a time in later tasks.
// Putting typeset markup on the page costs too: a chat opened again whose formulas were all
// typeset before shows at most a batch of them per task, the rest following in later tasks.

const SLICE_MS = 12;
/** Formulas whose markup one task puts on the page at most (about a millisecond each). */
const SHOWN_PER_TASK = 100;
let sliceStart = -1;
let shownInTask = 0;
const queue = new Map<string, { tex: string; display: boolean; done: Set<() => void> }>();
let draining = false;

/** When this task began its typesetting (the first call in a task starts it). */
function taskStart(): number {
  if (sliceStart < 0) {
    sliceStart = performance.now();
    shownInTask = 0;
    setTimeout(() => (sliceStart = -1), 0);
  }
  return sliceStart;
}

/** Whether this task may still typeset now. */
const inSlice = () => performance.now() - taskStart() < SLICE_MS;

/** Whether a formula mounting in this task may show markup typeset before (takes one of the task's turns). */
function mayShow(): boolean {
  taskStart();
  return shownInTask++ < SHOWN_PER_TASK;
}

function drain(math: (tex: string, display: boolean) => string | null): void {
  draining = true;
  setTimeout(() => {
    const start = performance.now();
    let woken = 0;
    for (const [key, entry] of queue) {
      if (performance.now() - start >= SLICE_MS || woken >= SHOWN_PER_TASK) break;
      math(entry.tex, entry.display);
      for (const fn of entry.done) {
        if (woken >= SHOWN_PER_TASK) break;
        entry.done.delete(fn);
        fn();
        woken++;
      }
      if (entry.done.size === 0) queue.delete(key);
    }
    if (queue.size > 0) drain(math);
    else draining = false;
  }, 0);
}

function typesetLater(math: (tex: string, display: boolean) => string | null, tex: string, display: boolean, done: () => void): () => void {
  const key = `${display ? "D" : "I"}${tex}`;
  let entry = queue.get(key);
  if (!entry) queue.set(key, (entry = { tex, display, done: new Set() }));
  entry.done.add(done);
  if (!draining) drain(math);
  return () => void entry.done.delete(done);
}

/**
 * A formula's markup: typeset now within the task's slice, else its TeX (null) until a later
 * slice typesets it. Markup typeset before shows at once for the task's first batch of formulas,
 * for the rest a task later. Null also while KaTeX loads and for formulas too large to typeset.
 */
export function useTypeset(rich: RichPlugins | null, tex: string, display: boolean): string | null {
  // Counts the later tasks that woke this formula: once woken, it shows what it has.
  const [woken, wake] = useReducer((n: number) => n + 1, 0);
  const [early] = useState(mayShow);
  const math = rich?.math ?? null;
  const before = rich ? rich.typesetBefore(tex, display) : undefined;
  let now: string | null | undefined;
  if (before !== undefined) now = before === null || early || woken > 0 ? before : undefined;
  else if (math !== null && inSlice()) now = math(tex, display);
  const waits = math !== null && now === undefined;
  useEffect(() => (waits && math ? typesetLater(math, tex, display, wake) : undefined), [waits, math, tex, display]);
  return now ?? null;
}
