// Test page for the Markdown renderer (markdown.e2e.mjs): ?case= picks the shapes table, the
// hostile inputs, plain text, a rich reply, a streaming reply the test drives, a 1 MB reply or a
// 10,000-row table; ?theme= picks the theme.
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { LocaleRoot } from "../core/i18n";
import { Markdown, MarkdownServicesProvider } from "../content/markdown";
import { HOSTILE, RICH, SHAPES } from "./markdown-cases";
import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./markdown-page.css";

const params = new URLSearchParams(location.search);
const which = params.get("case") ?? "rich";
document.documentElement.dataset.theme = params.get("theme") === "dark" ? "dark" : "light";

// No service behind this page: file and media cards wait, which is all these cases need.
const services = { client: () => new Promise<never>(() => {}) };

declare global {
  interface Window {
    __stream?: { append(text: string): void; finish(): void };
    __pwned?: unknown;
  }
}

function Streaming() {
  const [text, setText] = useState("");
  const [streaming, setStreaming] = useState(true);
  useEffect(() => {
    window.__stream = { append: (more) => setText((t) => t + more), finish: () => setStreaming(false) };
  }, []);
  return <Markdown text={text} streaming={streaming} />;
}

function hugeReply(): string {
  let text = "";
  for (let n = 1; text.length < 1_050_000; n++) {
    text += `## Section ${n}\n\nParagraph ${n} with **bold**, \`code\` and $x_${n}^2$ math. ${"Words go on here. ".repeat(30)}\n\n`;
    if (n % 5 === 0) text += "```js\n" + `const v${n} = ${n};\n`.repeat(20) + "```\n\n";
  }
  return text;
}

const HUGE = which === "huge" ? hugeReply() : "";
const TABLE =
  which === "table"
    ? "| # | Name | Value |\n| --- | --- | ---: |\n" + Array.from({ length: 10_000 }, (_, i) => `| ${i + 1} | row ${i + 1} | ${(i * 37) % 1000} |`).join("\n")
    : "";

function Page() {
  if (which === "shapes") {
    return (
      <>
        {SHAPES.map((s) => (
          <section key={s.name} data-case={s.name}>
            <Markdown text={s.text} />
          </section>
        ))}
      </>
    );
  }
  if (which === "hostile") return <Markdown text={HOSTILE} />;
  if (which === "plain") return <Markdown text={"Just words, a [link](https://example.com) and a price of $5.\n\n- one\n- two"} />;
  if (which === "stream") return <Streaming />;
  if (which === "huge") return <Markdown text={HUGE} />;
  if (which === "table") return <Markdown text={TABLE} />;
  return <Markdown text={RICH} />;
}

window.__pwned = false;
createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <LocaleRoot>
      <MarkdownServicesProvider value={services}>
        <main>
          <Page />
        </main>
      </MarkdownServicesProvider>
    </LocaleRoot>
  </StrictMode>,
);
