// Pages as lazily loaded parts: the code of a page is fetched when it is first shown, and the
// rest is fetched in the background, a few at a time, when the browser has nothing else to do.

import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";

type Module<P> = { default: ComponentType<P> } | ComponentType<P>;
export type PartLoader<P> = () => Promise<Module<P>>;
export type Fallback<P> = ReactNode | ((props: P) => ReactNode);

export type LazyPart<P> = ((props: P) => ReactNode) & { preload(): Promise<void> };

const BATCH = 4;
const IDLE_TIMEOUT_MS = 4_000;
const NO_IDLE_DELAY_MS = 1_500;

/** Runs fn when the browser is idle (or after a fixed delay where it cannot say). */
export type IdleScheduler = (fn: () => void) => void;

export const browserIdle: IdleScheduler = (fn) => {
  if (typeof requestIdleCallback === "function") requestIdleCallback(() => fn(), { timeout: IDLE_TIMEOUT_MS });
  else setTimeout(fn, NO_IDLE_DELAY_MS);
};

interface Part {
  loaded: boolean;
  load(): Promise<void>;
}

// The page says how far the background fetching has come, so that whoever watches an idle window
// (a test, a profile) can tell its one-off fetching from work that repeats.
function mark(state: "loading" | "loaded") {
  if (typeof document !== "undefined") document.documentElement.dataset.appParts = state;
}

export function createPartRegistry(idle: IdleScheduler = browserIdle) {
  const parts: Part[] = [];
  let preloading = false;
  let scheduled = false;
  let next = 0;

  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    idle(() => {
      const batch: Part[] = [];
      while (next < parts.length && batch.length < BATCH) {
        const part = parts[next++]!;
        if (!part.loaded) batch.push(part);
      }
      // Failures are left for the page's own render to report.
      void Promise.allSettled(batch.map((p) => p.load())).then(() => {
        scheduled = false;
        if (next < parts.length) schedule();
        else mark("loaded");
      });
    });
  };

  function lazyPart<P extends object>(loader: PartLoader<P>, fallback: Fallback<P> = null, { soon = false } = {}): LazyPart<P> {
    let component: ComponentType<P> | null = null;
    let pending: Promise<ComponentType<P>> | null = null;
    const start = () => {
      pending ??= loader().then(
        (mod) => (component = "default" in mod ? mod.default : mod),
        (err: unknown) => {
          // Forgotten, so that the next render (a retry) loads it again.
          pending = null;
          throw err;
        },
      );
      return pending;
    };
    const part: Part = {
      get loaded() {
        return component !== null;
      },
      load: () => start().then(() => undefined),
    };

    function Part(props: P) {
      const [state, setState] = useState<{ error: unknown } | null>(null);
      const ready = component;
      useEffect(() => {
        if (ready) return;
        let live = true;
        start().then(
          () => live && setState({ error: null }),
          (error: unknown) => live && setState({ error }),
        );
        return () => {
          live = false;
        };
      }, [ready]);
      if (ready) return createElement(ready, props);
      if (state?.error) throw state.error;
      return typeof fallback === "function" ? fallback(props) : fallback;
    }
    const out = Object.assign(Part, { preload: part.load });
    parts.push(part);
    if (soon) void part.load().catch(() => {});
    if (preloading) {
      mark("loading");
      schedule();
    }
    return out;
  }

  /** Once per page: every registered part, four at a time, each batch at an idle moment. */
  function preloadLazyParts(): void {
    if (preloading) return;
    preloading = true;
    mark("loading");
    schedule();
  }

  return { lazyPart, preloadLazyParts };
}

const registry = createPartRegistry();
export const lazyPart = registry.lazyPart;
export const preloadLazyParts = registry.preloadLazyParts;
