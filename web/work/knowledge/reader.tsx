// The small Markdown of an answer: paragraphs at blank lines, a list where every line starts with
// "-", bold in double asterisks, inline code in backticks, and citation marks "[n]". It builds
// elements from the text and never reads it as HTML; a mark links only when the answer cites n.

import type { ReactNode } from "react";

export type Inline = { kind: "text"; text: string } | { kind: "bold"; text: string } | { kind: "code"; text: string } | { kind: "cite"; n: number };
export type Block = { kind: "p"; parts: Inline[] } | { kind: "list"; items: Inline[][] };

// Bounded pieces keep the scan linear on text that never closes a mark.
const INLINE = /\*\*([^*\n]{1,500})\*\*|`([^`\n]{1,500})`|\[(\d{1,3})\]/g;

/** The inline parts of a line; a mark whose number is not in `cited` stays text. */
export function parseInline(text: string, cited: ReadonlySet<number>): Inline[] {
  const out: Inline[] = [];
  const push = (t: string) => {
    if (!t) return;
    const last = out[out.length - 1];
    if (last?.kind === "text") last.text += t;
    else out.push({ kind: "text", text: t });
  };
  let at = 0;
  for (const m of text.matchAll(INLINE)) {
    push(text.slice(at, m.index));
    if (m[1] !== undefined) out.push({ kind: "bold", text: m[1] });
    else if (m[2] !== undefined) out.push({ kind: "code", text: m[2] });
    else if (cited.has(Number(m[3]))) out.push({ kind: "cite", n: Number(m[3]) });
    else push(m[0]);
    at = m.index + m[0].length;
  }
  push(text.slice(at));
  return out;
}

export function parseAnswer(md: string, cited: ReadonlySet<number>): Block[] {
  return md
    .replace(/\r\n?/g, "\n")
    .split(/\n[ \t]*\n/)
    .map((b) => b.trim())
    .filter(Boolean)
    .map((b): Block => {
      const lines = b.split("\n").map((l) => l.trim());
      return lines.every((l) => l.startsWith("-"))
        ? { kind: "list", items: lines.map((l) => parseInline(l.replace(/^-\s*/, ""), cited)) }
        : { kind: "p", parts: parseInline(lines.join(" "), cited) };
    });
}

function parts(list: Inline[], cite: (n: number) => ReactNode): ReactNode[] {
  return list.map((p, i) =>
    p.kind === "text" ? p.text : p.kind === "bold" ? <strong key={i}>{p.text}</strong> : p.kind === "code" ? <code key={i}>{p.text}</code> : <span key={i}>{cite(p.n)}</span>,
  );
}

/** The answer drawn; `cite` draws the mark of a cited source. */
export function AnswerText({ md, cited, cite, className }: { md: string; cited: ReadonlySet<number>; cite: (n: number) => ReactNode; className?: string }) {
  return (
    <div className={className} data-answer-text="">
      {parseAnswer(md, cited).map((b, i) =>
        b.kind === "p" ? (
          <p key={i}>{parts(b.parts, cite)}</p>
        ) : (
          <ul key={i}>
            {b.items.map((item, j) => (
              <li key={j}>{parts(item, cite)}</li>
            ))}
          </ul>
        ),
      )}
    </div>
  );
}
