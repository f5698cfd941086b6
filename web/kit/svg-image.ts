// Pictures of drawn SVG: a file that stands alone (its styles written onto the elements, since
// the page's style sheets do not travel with it) and a PNG of it at twice its size. Imported by
// its own path: only pages that draw diagrams and charts need it.
import { saveBlob } from "./files";

const SVG_NS = "http://www.w3.org/2000/svg";

// The properties that decide how a chart or graph looks; everything else keeps its default.
const PAINT = [
  "fill",
  "fill-opacity",
  "stroke",
  "stroke-width",
  "stroke-opacity",
  "stroke-dasharray",
  "stroke-linecap",
  "stroke-linejoin",
  "opacity",
  "font-family",
  "font-size",
  "font-weight",
  "shape-rendering",
  "paint-order",
] as const;

/**
 * A copy of the SVG whose look no longer depends on the page: each element carries its computed
 * paint as inline style, and elements the page hides (screen-reader text, tooltips) are left out.
 */
export function standaloneSvg(svg: SVGSVGElement): SVGSVGElement {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  const from = [svg, ...svg.querySelectorAll("*")];
  const to = [copy, ...copy.querySelectorAll("*")];
  from.forEach((el, i) => {
    const target = to[i] as SVGElement | undefined;
    if (!target) return;
    const cs = getComputedStyle(el);
    if (cs.display === "none" || cs.visibility === "hidden") {
      target.setAttribute("display", "none");
      return;
    }
    const style = PAINT.map((p) => {
      const v = cs.getPropertyValue(p);
      return v ? `${p}:${v}` : "";
    })
      .filter(Boolean)
      .join(";");
    if (style) target.setAttribute("style", style);
    target.removeAttribute("class");
  });
  copy.querySelectorAll("[display='none'], [data-export='skip']").forEach((el) => el.remove());
  copy.removeAttribute("tabindex");
  copy.setAttribute("xmlns", SVG_NS);
  return copy;
}

/** The SVG as the text of a file. */
export function svgFile(svg: SVGSVGElement): Blob {
  return new Blob([new XMLSerializer().serializeToString(svg)], { type: "image/svg+xml" });
}

/** A PNG of an SVG at twice its size on the given background. */
export async function svgToPng(svg: SVGSVGElement, background: string): Promise<Blob> {
  const box = svg.viewBox.baseVal;
  const width = Math.ceil(box?.width || svg.getBoundingClientRect().width || 800);
  const height = Math.ceil(box?.height || svg.getBoundingClientRect().height || 600);
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute("width", String(width));
  copy.setAttribute("height", String(height));
  copy.removeAttribute("style");
  const url = URL.createObjectURL(svgFile(copy));
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = width * 2;
    canvas.height = height * 2;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no canvas");
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.scale(2, 2);
    ctx.drawImage(img, 0, 0, width, height);
    return await new Promise<Blob>((ok, fail) => canvas.toBlob((b) => (b ? ok(b) : fail(new Error("no image"))), "image/png"));
  } finally {
    URL.revokeObjectURL(url);
  }
}

export type ImageOutcome = "copied" | "saved" | "failed";

/** Copies a PNG to the clipboard; where the clipboard refuses images it is saved as `fallbackName`. */
export async function copyPng(make: () => Promise<Blob>, fallbackName: string): Promise<ImageOutcome> {
  let blob: Blob;
  try {
    blob = await make();
  } catch {
    return "failed";
  }
  try {
    await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
    return "copied";
  } catch {
    await saveBlob(fallbackName, blob);
    return "saved";
  }
}

/** Saves what `make` produces; "failed" when it cannot be made. */
export async function saveMade(name: string, make: () => Promise<Blob> | Blob): Promise<ImageOutcome> {
  try {
    await saveBlob(name, await make());
    return "saved";
  } catch {
    return "failed";
  }
}

