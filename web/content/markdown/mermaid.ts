// Mermaid diagrams: the library loads on first use, runs with its strict security level and
// without HTML labels, and is themed from the page's colours; every SVG it produces is cleaned
// before it reaches the page.
import { CHART_PALETTE } from "../math";

type Mermaid = (typeof import("mermaid"))["default"];
type Purifier = (typeof import("dompurify"))["default"];

let libraries: Promise<{ mermaid: Mermaid; purify: Purifier }> | null = null;
let initialised = "";
let counter = 0;

function load() {
  libraries ??= Promise.all([import("mermaid"), import("dompurify")]).then(([m, p]) => ({ mermaid: m.default, purify: p.default }));
  libraries.catch(() => {
    libraries = null;
  });
  return libraries;
}

/** Black or white, whichever reads on the colour (luminance 0.299R + 0.587G + 0.114B). */
export function labelColor(hex: string): string {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex);
  if (!m) return "#000000";
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h as string, 16)) as [number, number, number];
  return 0.299 * r + 0.587 * g + 0.114 * b < 140 ? "#ffffff" : "#000000";
}

function toHex(color: string, fallback: string): string {
  const m = /rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)/.exec(color);
  if (!m) return fallback;
  return `#${[m[1], m[2], m[3]].map((v) => Number(v).toString(16).padStart(2, "0")).join("")}`;
}

/** The page's colour for a token, as hex (mermaid computes with colours and needs them plain). */
function tokenColor(token: string, fallback: string): string {
  const probe = document.createElement("span");
  probe.style.color = `var(${token}, ${fallback})`;
  probe.hidden = true;
  document.body.append(probe);
  const value = getComputedStyle(probe).color;
  probe.remove();
  return toHex(value, fallback);
}

export function themeVariables(): Record<string, string> {
  const dark = document.documentElement.dataset.theme === "dark";
  const background = tokenColor("--surface", dark ? "#161a22" : "#ffffff");
  const text = tokenColor("--text", dark ? "#e6e8ee" : "#1b2130");
  const line = tokenColor("--text-3", dark ? "#75757f" : "#8a8a95");
  const vars: Record<string, string> = {
    darkMode: dark ? "true" : "false",
    background,
    mainBkg: tokenColor("--surface-2", dark ? "#1e232d" : "#f5f6f8"),
    primaryColor: tokenColor("--surface-2", dark ? "#1e232d" : "#f5f6f8"),
    primaryTextColor: text,
    primaryBorderColor: line,
    secondaryColor: background,
    tertiaryColor: background,
    lineColor: line,
    textColor: text,
    titleColor: text,
    nodeTextColor: text,
    edgeLabelBackground: background,
    clusterBkg: background,
    noteBkgColor: tokenColor("--surface-2", dark ? "#1e232d" : "#f5f6f8"),
    noteTextColor: text,
    fontFamily: "inherit",
  };
  CHART_PALETTE.forEach((color, i) => {
    vars[`cScale${i}`] = color;
    vars[`cScaleLabel${i}`] = labelColor(color);
    vars[`pie${i + 1}`] = color;
  });
  return vars;
}

/**
 * Diagrams with more parts than this show as their source until the user asks to draw them:
 * laying out a thousand nodes blocks the page for seconds.
 */
export const DIAGRAM_PARTS_MAX = 300;

const LINK = /<?(?:-{2,}|={2,}|-\.+-|~{3,})[>ox)]?|->>|-\)/g;

/** A diagram's size as its source tells it: each statement and each link between nodes. */
export function diagramParts(source: string): number {
  let parts = 0;
  for (const line of source.split("\n")) {
    const t = line.trim();
    if (t === "" || t.startsWith("%%")) continue;
    parts += 1 + (t.match(LINK)?.length ?? 0);
  }
  return parts;
}

/** Removes init directives ("%%{ … }%%"), which could change the security settings. */
export const stripDirectives = (source: string) => source.replace(/%%\{[\s\S]*?\}%%/g, "");

const FORBIDDEN_TAGS = ["script", "foreignObject", "iframe", "object", "embed", "image", "use", "a", "animate", "set"];

/** The SVG without scripts, foreign content, event attributes, outside links or style-sheet fetches. */
export function cleanSvg(purify: Purifier, svg: string): string {
  purify.addHook("uponSanitizeAttribute", (_node, data) => {
    const name = data.attrName.toLowerCase();
    if (name.startsWith("on")) data.keepAttr = false;
    if ((name === "href" || name === "xlink:href") && !data.attrValue.trim().startsWith("#")) data.keepAttr = false;
    if (name === "style" && /url\s*\(|expression\s*\(|@import/i.test(data.attrValue)) data.keepAttr = false;
  });
  purify.addHook("uponSanitizeElement", (node, data) => {
    // The diagram's own style sheet stays, minus anything that would fetch.
    if (data.tagName === "style" && node.textContent) {
      node.textContent = node.textContent.replace(/@import[^;]*;?/gi, "").replace(/url\s*\((?!\s*['"]?#)[^)]*\)/gi, "none");
    }
  });
  try {
    return purify.sanitize(svg, {
      USE_PROFILES: { svg: true, svgFilters: true },
      ADD_TAGS: ["style"],
      FORBID_TAGS: FORBIDDEN_TAGS,
      FORBID_ATTR: ["xlink:href", "href"],
      ALLOW_DATA_ATTR: false,
    });
  } finally {
    purify.removeAllHooks();
  }
}

/** Draws a diagram; answers its cleaned SVG. Throws when the source is not a diagram. */
export async function renderMermaid(source: string): Promise<string> {
  const { mermaid, purify } = await load();
  const vars = themeVariables();
  const key = JSON.stringify(vars);
  if (key !== initialised) {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      theme: "base",
      htmlLabels: false,
      themeVariables: vars,
      flowchart: { htmlLabels: false, useMaxWidth: true },
      sequence: { useMaxWidth: true },
      gantt: { useMaxWidth: true },
      journey: { useMaxWidth: true },
      pie: { useMaxWidth: true },
      class: { useMaxWidth: true },
      state: { useMaxWidth: true },
      er: { useMaxWidth: true },
      mindmap: { useMaxWidth: true },
    });
    initialised = key;
  }
  const id = `frl-diagram-${++counter}`;
  // The library lays the drawing out in a scratch element and measures it at once; the styles
  // keep transitions off in there, since a transition (even one of reduced motion's
  // near-zero length) would have it measure nodes before they moved into place.
  const scratch = document.createElement("div");
  scratch.setAttribute("data-frl-diagram-scratch", "");
  scratch.setAttribute("aria-hidden", "true");
  document.body.append(scratch);
  try {
    const { svg } = await mermaid.render(id, stripDirectives(source), scratch);
    return cleanSvg(purify, svg);
  } finally {
    scratch.remove();
  }
}

export { tokenColor };
