// Fenced code blocks in Markdown, and the "graph" and "chart" blocks among them. A message that
// is still streaming may end inside a block: that block is incomplete and is not parsed yet.
import { parseVisual, type VisualResult } from "./visual";
import type { Say } from "./say";

export interface Fence {
  /** The language, lower-cased ("" when none). */
  lang: string;
  /** Offsets in the text: the opening line's start, the body, and the end after the closing line. */
  start: number;
  bodyStart: number;
  bodyEnd: number;
  end: number;
  body: string;
  complete: boolean;
}

const OPEN = /^ {0,3}(`{3,}|~{3,})[ \t]*([^\s`]*)(.*)$/;

export function findFences(text: string): Fence[] {
  const fences: Fence[] = [];
  let open: { char: string; size: number; lang: string; start: number; bodyStart: number } | null = null;
  let pos = 0;
  while (pos <= text.length) {
    const nl = text.indexOf("\n", pos);
    const lineEnd = nl < 0 ? text.length : nl;
    const next = nl < 0 ? text.length + 1 : nl + 1;
    const line = text.slice(pos, lineEnd).replace(/\r$/, "");
    if (open) {
      const t = line.trim();
      if (t.length >= open.size && t === open.char.repeat(t.length)) {
        fences.push({
          lang: open.lang,
          start: open.start,
          bodyStart: open.bodyStart,
          bodyEnd: pos,
          end: Math.min(next, text.length),
          body: text.slice(open.bodyStart, Math.max(open.bodyStart, pos - 1)),
          complete: true,
        });
        open = null;
      }
    } else {
      const m = OPEN.exec(line);
      if (m && !(m[1]!.startsWith("`") && m[3]!.includes("`"))) {
        open = { char: m[1]![0]!, size: m[1]!.length, lang: m[2]!.toLowerCase(), start: pos, bodyStart: Math.min(next, text.length) };
      }
    }
    pos = next;
  }
  if (open) {
    fences.push({
      lang: open.lang,
      start: open.start,
      bodyStart: open.bodyStart,
      bodyEnd: text.length,
      end: text.length,
      body: text.slice(open.bodyStart),
      complete: false,
    });
  }
  return fences;
}

export const isVisualLang = (lang: string): lang is "graph" | "chart" => lang === "graph" || lang === "chart";

export function findVisualBlocks(text: string): (Fence & { lang: "graph" | "chart" })[] {
  return findFences(text).filter((f): f is Fence & { lang: "graph" | "chart" } => isVisualLang(f.lang));
}

export type GraphBlockPart =
  | { type: "text"; text: string }
  | { type: "visual"; lang: "graph" | "chart"; body: string; complete: boolean; result: VisualResult | null };

/** The text cut into Markdown parts and visual blocks, in order. */
export function splitGraphBlocks(text: string, options: { say?: Say; otherLabel?: string } = {}): GraphBlockPart[] {
  const parts: GraphBlockPart[] = [];
  let at = 0;
  for (const f of findVisualBlocks(text)) {
    if (f.start > at) parts.push({ type: "text", text: text.slice(at, f.start) });
    parts.push({ type: "visual", lang: f.lang, body: f.body, complete: f.complete, result: f.complete ? parseVisual(f.lang, f.body, options) : null });
    at = f.end;
  }
  if (at < text.length) parts.push({ type: "text", text: text.slice(at) });
  return parts;
}
