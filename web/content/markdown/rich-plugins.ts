// The math half of the renderer's heavy libraries, loaded on first need: KaTeX with chemistry.
import katex from "katex";
import "katex/contrib/mhchem";
import "katex/dist/katex.min.css";

// KaTeX's own markup goes into the math element as it is: parsing it back into a syntax tree
// and building elements for every span of it costs more than the formula itself. The markup is
// safe to insert: trust stays off (no \href, \url, \includegraphics or \html*), and KaTeX
// escapes all text.
const MATH_CACHE_SIZE = 1_000;
const rendered = new Map<string, string | null>();

// What one formula may ask of KaTeX: its work and its markup grow with the input (a 100 × 100
// array makes megabytes of markup), so larger formulas show as their TeX. KaTeX's own limits
// bound macro expansion and sizes.
export const TEX_MAX_CHARS = 4_000;
export const TEX_MAX_CELLS = 400;

/** Whether a formula is small enough to typeset: its length and its array cells ("&" and "\\"). */
export function texWithinBounds(tex: string): boolean {
  if (tex.length > TEX_MAX_CHARS) return false;
  let cells = 0;
  for (let i = 0; i < tex.length; i++) {
    const c = tex[i];
    if (c === "&" || (c === "\\" && tex[i + 1] === "\\")) cells++;
    if (c === "\\") i++;
  }
  return cells <= TEX_MAX_CELLS;
}

const mathKey = (tex: string, display: boolean) => `${display ? "D" : "I"}${tex}`;

/** The markup of a formula typeset before (null: too large); undefined when it has not been. */
export const typesetBefore = (tex: string, display: boolean): string | null | undefined => rendered.get(mathKey(tex, display));

/** KaTeX's markup for a formula; null when it is too large to typeset (or KaTeX gave up). */
export function renderMath(tex: string, display: boolean): string | null {
  const key = mathKey(tex, display);
  const known = rendered.get(key);
  if (known !== undefined) return known;
  const html = texWithinBounds(tex) ? typeset(tex, display) : null;
  if (rendered.size >= MATH_CACHE_SIZE) rendered.delete(rendered.keys().next().value as string);
  rendered.set(key, html);
  return html;
}

function typeset(tex: string, display: boolean): string | null {
  try {
    return katex.renderToString(tex, {
      displayMode: display,
      throwOnError: false,
      strict: "ignore",
      trust: false,
      errorColor: "var(--danger, #c62828)",
      maxExpand: 500,
      maxSize: 50,
      output: "htmlAndMathml",
    });
  } catch {
    // Nesting deep enough to exhaust the stack: shown as its TeX.
    return null;
  }
}
