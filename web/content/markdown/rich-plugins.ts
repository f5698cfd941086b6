// The math half of the renderer's heavy libraries, loaded on first need: KaTeX with chemistry.
import katex from "katex";
import "katex/contrib/mhchem";
import "katex/dist/katex.min.css";

// KaTeX's own markup goes into the math element as it is: parsing it back into a syntax tree
// and building elements for every span of it costs more than the formula itself. The markup is
// safe to insert: trust stays off (no \href, \url, \includegraphics or \html*), and KaTeX
// escapes all text.
const MATH_CACHE_SIZE = 1_000;
const rendered = new Map<string, string>();

export function renderMath(tex: string, display: boolean): string {
  const key = `${display ? "D" : "I"}${tex}`;
  const known = rendered.get(key);
  if (known !== undefined) return known;
  const html = katex.renderToString(tex, {
    displayMode: display,
    throwOnError: false,
    strict: "ignore",
    trust: false,
    errorColor: "var(--danger, #c62828)",
    maxExpand: 500,
    maxSize: 50,
    output: "htmlAndMathml",
  });
  if (rendered.size >= MATH_CACHE_SIZE) rendered.delete(rendered.keys().next().value as string);
  rendered.set(key, html);
  return html;
}
