// Test page of the diff view (diff.e2e.mjs) and the diff benchmark (bench/diff.mjs): shows a
// diff given by the test, and hands the worker's client, the engine and a plain baseline to the
// page's scripts.
import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { LocaleRoot } from "../../../core/i18n";
import { DiffView, diffRows, escapeHtml, highlightDiff, parseDiff, type DiffFile, type DiffMode } from "..";
import * as client from "../client";

let show: (view: { text: string; mode: DiffMode } | null) => void = () => {};

function Page() {
  const [view, setView] = useState<{ text: string; mode: DiffMode } | null>(null);
  useEffect(() => {
    show = setView;
    // Handed over only now, so that a test that finds it can show a diff at once.
    window.diffE2e = hooks;
  }, []);
  return <main>{view && <DiffView key={view.text} text={view.text} mode={view.mode} />}</main>;
}

/** How many lines of the files carry highlighted markup. */
const highlighted = (files: DiffFile[]) => files.reduce((n, f) => n + f.hunks.reduce((m, h) => m + h.lines.filter((l) => l.html?.includes("<span")).length, 0), 0);

declare global {
  interface Window {
    diffE2e: {
      show(text: string, mode?: DiffMode): void;
      /** Highlights each text (all at once); answers per text its file paths, line count and highlighted lines. */
      highlight(texts: string[]): Promise<{ paths: string[]; lines: number; highlighted: number }[]>;
      highlightedIn(): string | null;
      /** The engine in this thread: parse, rows and highlighting; answers the milliseconds of each. */
      engine(text: string): Promise<{ parse: number; rows: number; highlight: number }>;
      /** The worker's round trip, the answer's cloning included; answers its milliseconds. */
      worker(text: string): Promise<number>;
      /** The plain way: the text cut into lines and each escaped. */
      plain(text: string): number;
      /**
       * Shows the text and answers the milliseconds until its first screen is painted as plain
       * rows, and until those rows are painted highlighted.
       */
      firstScreen(text: string): Promise<{ plain: number; highlighted: number }>;
      /** Scrolls the shown diff to `fraction` of its length; answers the milliseconds until the rows there are painted highlighted. */
      scrollTo(fraction: number): Promise<number>;
    };
  }
}

/** After the next paint. */
const painted = () => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
const region = () => document.querySelector<HTMLElement>('[role="region"]');
/** Once the view has no hunk in view waiting for its markup. */
function highlightedNow(): Promise<void> {
  return new Promise((ok) => {
    const el = region();
    if (!el || !el.hasAttribute("aria-busy")) return ok();
    const watch = new MutationObserver(() => {
      if (el.hasAttribute("aria-busy")) return;
      watch.disconnect();
      ok();
    });
    watch.observe(el, { attributes: true, attributeFilter: ["aria-busy"] });
  });
}

const hooks: Window["diffE2e"] = {
  show: (text, mode = "unified") => flushSync(() => show({ text, mode })),
  async highlight(texts) {
    const all = await Promise.all(texts.map((t) => highlightDiff(t)));
    return all.map((files) => ({ paths: files.map((f) => f.path), lines: files.reduce((n, f) => n + f.hunks.reduce((m, h) => m + h.lines.length, 0), 0), highlighted: highlighted(files) }));
  },
  highlightedIn: () => client.highlightedIn,
  async engine(text) {
    const { highlightFiles } = await import("../render");
    let t = performance.now();
    const files = parseDiff(text);
    const parse = performance.now() - t;
    t = performance.now();
    diffRows(files, { mode: "unified" });
    diffRows(files, { mode: "split" });
    const rows = performance.now() - t;
    t = performance.now();
    highlightFiles(files);
    return { parse, rows, highlight: performance.now() - t };
  },
  async worker(text) {
    const t = performance.now();
    await highlightDiff(text);
    if (client.highlightedIn !== "worker") throw new Error("the diff was not highlighted in the worker");
    return performance.now() - t;
  },
  async firstScreen(text) {
    flushSync(() => show(null));
    await painted();
    const t = performance.now();
    flushSync(() => show({ text, mode: "unified" }));
    // The rows are in the page now: what shows first is plain text.
    const busy = region()?.hasAttribute("aria-busy");
    await painted();
    const plain = performance.now() - t;
    await highlightedNow();
    await painted();
    if (!busy && !region()?.querySelector("[class^='hljs-'], [class*=' hljs-']")) throw new Error("the first screen was not highlighted");
    return { plain, highlighted: performance.now() - t };
  },
  async scrollTo(fraction) {
    const el = region()!;
    const t = performance.now();
    el.scrollTop = fraction * (el.scrollHeight - el.clientHeight);
    // The scroll event's render marks the rows there busy until their markup comes.
    await new Promise<void>((ok) => el.addEventListener("scroll", () => ok(), { once: true }));
    await painted();
    await highlightedNow();
    await painted();
    return performance.now() - t;
  },
  plain(text) {
    const t = performance.now();
    const lines = text.split("\n");
    const out = new Array<string>(lines.length);
    for (let i = 0; i < lines.length; i++) out[i] = escapeHtml(lines[i]!);
    return performance.now() - t;
  },
};

createRoot(document.getElementById("root") as HTMLElement).render(
  <LocaleRoot>
    <Page />
  </LocaleRoot>,
);
