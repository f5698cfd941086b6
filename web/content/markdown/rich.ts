// KaTeX and highlight.js stay out of the first paint: they load when a reply first holds code
// or math, or in idle time shortly after a reply first shows. A failed load leaves math or code
// as plain text.
import { useEffect, useReducer, useSyncExternalStore } from "react";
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

const IDLE_AFTER_MS = 300;

/** The loaded plugins, for components outside a hook's reach (null before they load). */
export const richNow = () => loaded;

/** The plugins once loaded (null before); starts the load now when `needed`, else in idle time. */
export function useRichPlugins(needed: boolean): RichPlugins | null {
  const plugins = useSyncExternalStore(subscribe, () => loaded, () => null);
  useEffect(() => {
    if (loaded) return;
    if (needed) {
      void loadRich();
      return;
    }
    let idle = 0;
    const timer = setTimeout(() => {
      idle = typeof requestIdleCallback === "function" ? requestIdleCallback(() => void loadRich()) : (setTimeout(() => void loadRich(), 0) as unknown as number);
    }, IDLE_AFTER_MS);
    return () => {
      clearTimeout(timer);
      if (idle && typeof cancelIdleCallback === "function") cancelIdleCallback(idle);
    };
  }, [needed]);
  return plugins;
}

// ---- typesetting in time slices -----------------------------------------------------------------
// A reply with thousands of formulas would typeset them all in one task and block the page for
// seconds. Formulas are typeset as they render while the current task has spent less than a
// slice on them; the rest show their TeX and are typeset a slice at a time in later tasks.

const SLICE_MS = 12;
let sliceStart = -1;
const queue = new Map<string, { tex: string; display: boolean; done: Set<() => void> }>();
let draining = false;

/** Whether this task may still typeset now. */
function inSlice(): boolean {
  const now = performance.now();
  if (sliceStart < 0) {
    sliceStart = now;
    setTimeout(() => (sliceStart = -1), 0);
  }
  return now - sliceStart < SLICE_MS;
}

function drain(math: (tex: string, display: boolean) => string | null): void {
  draining = true;
  setTimeout(() => {
    const start = performance.now();
    for (const [key, entry] of queue) {
      if (performance.now() - start >= SLICE_MS) break;
      queue.delete(key);
      math(entry.tex, entry.display);
      for (const fn of entry.done) fn();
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
 * slice typesets it. Null also while KaTeX loads and for formulas too large to typeset.
 */
export function useTypeset(rich: RichPlugins | null, tex: string, display: boolean): string | null {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const math = rich?.math ?? null;
  const before = rich ? rich.typesetBefore(tex, display) : undefined;
  const now = math !== null && before === undefined && inSlice() ? math(tex, display) : before;
  const waits = math !== null && now === undefined;
  useEffect(() => (waits && math ? typesetLater(math, tex, display, bump) : undefined), [waits, math, tex, display]);
  return now ?? null;
}
