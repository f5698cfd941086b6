// KaTeX and highlight.js stay out of the first paint: they load when a reply first holds code
// or math, or in idle time shortly after a reply first shows. A failed load leaves math or code
// as plain text.
import { useEffect, useSyncExternalStore } from "react";
import type { Options } from "react-markdown";

type PluggableList = NonNullable<Options["rehypePlugins"]>;

export interface RichPlugins {
  /** KaTeX's markup for a formula; null when KaTeX could not load. */
  math: ((tex: string, display: boolean) => string) | null;
  highlight: PluggableList;
}

const NONE: RichPlugins = { math: null, highlight: [] };
let loaded: RichPlugins | null = null;
let loading: Promise<RichPlugins> | null = null;
const listeners = new Set<() => void>();

export function loadRich(): Promise<RichPlugins> {
  // Two chunks: the diff view loads the highlighting half without KaTeX.
  loading ??= Promise.all([
    import("./rich-plugins").then((m) => m.renderMath, () => NONE.math),
    import("./highlight-plugins").then((m) => m.highlightPlugins, () => NONE.highlight),
  ]).then(([math, highlight]) => {
    const plugins: RichPlugins = { math, highlight };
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
