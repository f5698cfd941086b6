// Page for bench/markdown.mjs: renders a text with the Markdown renderer or as plain paragraphs
// (the baseline), whole or delta by delta, and reports how long until the end shows.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { LocaleRoot } from "../shell/i18n";
import { Markdown } from "../runs/markdown";
import "./math-page.css";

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
  show = setView;
  if (!view) return null;
  return <main id="out">{view.kind === "plain" ? <Plain text={view.text} /> : <Markdown text={view.text} streaming={view.streaming} />}</main>;
}

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => ok()));
const task = () => new Promise<void>((ok) => setTimeout(ok, 0));

/** Waits until the marker shows and one more frame was drawn. */
async function shown(marker: string) {
  while (!document.getElementById("out")?.textContent?.includes(marker)) await frame();
  await frame();
}

declare global {
  interface Window {
    __bench: {
      render(kind: Kind, text: string, marker: string): Promise<number>;
      stream(kind: Kind, deltas: string[], marker: string): Promise<number>;
      clear(): Promise<void>;
    };
  }
}

window.__bench = {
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
