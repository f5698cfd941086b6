// Page for bench/markdown.mjs: renders a text with the Markdown renderer or as plain paragraphs
// (the baseline), whole or delta by delta, and reports how long until the end shows.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { LocaleRoot } from "../core/i18n";
import { Markdown } from "../content/markdown";
import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./markdown-page.css";

type Kind = "markdown" | "plain";

function Plain({ text }: { text: string }) {
  return (
    <div>
      {text.split("\n\n").map((p, i) => (
        <p key={i}>{p}</p>
      ))}
    </div>
  );
}

let show: (view: { kind: Kind; text: string; streaming: boolean } | null) => void = () => {};

function Page() {
  const [view, setView] = useState<{ kind: Kind; text: string; streaming: boolean } | null>(null);
  useEffect(() => {
    show = setView;
    // Ready only now: a call before this effect would show nothing and wait for the marker in vain.
    window.__bench = bench;
  }, []);
  if (!view) return null;
  return <main id="out">{view.kind === "plain" ? <Plain text={view.text} /> : <Markdown text={view.text} streaming={view.streaming} />}</main>;
}

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => ok()));
// A task of its own without the timers' minimum delay (nested zero timeouts wait 4 ms).
const task = () =>
  new Promise<void>((ok) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => ok();
    channel.port2.postMessage(null);
  });

const GIVE_UP_MS = 120_000;

/** The innermost last element: where the end of the text shows (cheaper to read than all of it). */
function lastText(): string {
  let el: Element | null = document.getElementById("out");
  while (el?.lastElementChild) el = el.lastElementChild;
  return el?.textContent ?? "";
}

/** Whether every block is drawn (none waits as plain text, no deferred render behind). */
const whole = () => !document.querySelector("#out [data-partial]");

/**
 * Waits until the marker shows, every block is drawn and one more frame was too. A reply longer
 * than one render shows goes on behind "Show more", pressed as a reader would.
 */
async function shown(marker: string) {
  const start = performance.now();
  while (!lastText().includes(marker) || !whole()) {
    if (performance.now() - start > GIVE_UP_MS) throw new Error(`"${marker}" did not show; the page ends with ${JSON.stringify(lastText().slice(-200))}`);
    document.querySelector<HTMLButtonElement>("#out .frl-md > button:last-child")?.click();
    await frame();
  }
  await frame();
}

declare global {
  interface Window {
    __bench: {
      render(kind: Kind, text: string, marker: string): Promise<number>;
      /** Milliseconds until the first screen is painted (the text mounted at the page's top). */
      firstScreen(kind: Kind, text: string): Promise<number>;
      stream(kind: Kind, deltas: string[], marker: string): Promise<number>;
      clear(): Promise<void>;
    };
  }
}

const bench: Window["__bench"] = {
  async clear() {
    flushSync(() => show(null));
    await frame();
  },
  async render(kind, text, marker) {
    const t0 = performance.now();
    flushSync(() => show({ kind, text, streaming: false }));
    await shown(marker);
    return performance.now() - t0;
  },
  async firstScreen(kind, text) {
    const t0 = performance.now();
    flushSync(() => show({ kind, text, streaming: false }));
    if ((document.querySelector("#out [data-md-waiting]")?.getBoundingClientRect().top ?? Infinity) < innerHeight) throw new Error("a block in the first screen waits");
    await frame();
    // After the frame's paint.
    await task();
    return performance.now() - t0;
  },
  async stream(kind, deltas, marker) {
    const t0 = performance.now();
    let text = "";
    for (const delta of deltas) {
      text += delta;
      const now = text;
      flushSync(() => show({ kind, text: now, streaming: true }));
      // Deltas arrive as separate network events: other work may run between them.
      await task();
    }
    flushSync(() => show({ kind, text, streaming: false }));
    await shown(marker);
    return performance.now() - t0;
  },
};

createRoot(document.getElementById("root") as HTMLElement).render(
  <LocaleRoot>
    <Page />
  </LocaleRoot>,
);
