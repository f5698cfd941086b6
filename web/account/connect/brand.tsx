// Brand marks and logos for connector tiles. The tables are a chunk of their own, fetched the
// first time any tile asks; until then a tile draws nothing, and a failed fetch leaves them empty.

import { createElement, useEffect, useSyncExternalStore, type ReactNode } from "react";
import { isPlainObject, lookupTable } from "../../core/guards";

export interface BrandMarkData {
  /** Six hex digits. */
  colour: string;
  /** One path on a 24 × 24 grid. */
  path: string;
  /** Drawn in the text colour. */
  mono: boolean;
  wide: boolean;
}

export interface LogoNode {
  tag: string;
  attrs: Record<string, string>;
  children: LogoNode[];
}

export interface Logo {
  viewBox: string;
  nodes: LogoNode[];
  /** Drawn on a light plate whatever the theme. */
  plate: boolean;
  wide: boolean;
  /** Fills the tile edge to edge. */
  full: boolean;
}

export type Brand = { kind: "mark"; mark: BrandMarkData } | { kind: "logo"; logo: Logo };

const MARK_ALIASES: Readonly<Record<string, string>> = lookupTable({
  booking: "bookingdotcom",
  chrome: "googlechrome",
  "claude-code": "claude",
  claude_code: "claude",
  codex: "openai",
  facebook_marketplace: "facebook",
  gemini: "googlegemini",
  google_classroom: "googleclassroom",
  home_assistant: "homeassistant",
  telegram_account: "telegram",
});
const LOGO_ALIASES: Readonly<Record<string, string>> = lookupTable({});

interface Tables {
  marks: Readonly<Record<string, BrandMarkData>>;
  logos: Readonly<Record<string, Logo>>;
}

let tables: Tables | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** Fetches the tables once; every later call shares that fetch. */
export function loadBrands(load: () => Promise<Tables> = () => import("./brandTables").then((m) => ({ marks: m.MARKS, logos: m.LOGOS }))): Promise<void> {
  loading ??= load()
    .catch(() => ({ marks: {}, logos: {} }))
    .then((t) => {
      tables = t;
      listeners.forEach((l) => l());
    });
  return loading;
}

/** The first candidate with a logo, else the first with a mark, each through its aliases. */
export function findBrand(t: Tables, candidates: readonly string[]): Brand | null {
  const ids = candidates.map((c) => c.trim().toLowerCase()).filter(Boolean);
  for (const id of ids) {
    const logo = t.logos[LOGO_ALIASES[id] ?? id];
    if (logo && Object.hasOwn(t.logos, LOGO_ALIASES[id] ?? id)) return { kind: "logo", logo };
  }
  for (const id of ids) {
    const key = MARK_ALIASES[id] ?? id;
    if (Object.hasOwn(t.marks, key)) return { kind: "mark", mark: t.marks[key]! };
  }
  return null;
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};
const current = () => tables;

/** The brand of the first candidate that has one; null when none has; undefined while loading. */
export function useBrandMark(candidates: readonly string[]): Brand | null | undefined {
  const t = useSyncExternalStore(subscribe, current, current);
  const asked = candidates.length > 0;
  useEffect(() => {
    if (asked) void loadBrands();
  }, [asked]);
  if (!asked) return null;
  return t ? findBrand(t, candidates) : undefined;
}

const LOGO_TAGS = new Set(["path", "rect", "circle", "ellipse", "polygon", "g", "defs", "linearGradient", "radialGradient", "stop", "mask", "filter", "feGaussianBlur"]);
// Geometry and paint only: nothing that links, scripts or styles beyond the drawing.
const LOGO_ATTRS = new Set([
  "id", "d", "x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "fx", "fy", "width", "height", "points", "transform",
  "fill", "fill-rule", "clip-rule", "fill-opacity", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-opacity",
  "opacity", "offset", "stop-color", "stop-opacity", "gradientUnits", "gradientTransform", "maskUnits", "mask", "filter",
  "filterUnits", "stdDeviation", "in", "result", "color-interpolation-filters",
]);
// Paint may point only at this drawing's own definitions.
const SAFE_VALUE = /^(?!.*url\((?!#[\w-]+\)))[^<>]*$/i;

/** A logo from its raw form, keeping only the drawing's own node names and attributes. */
export function readLogo(raw: unknown): Logo | null {
  if (!isPlainObject(raw) || typeof raw.viewBox !== "string" || !/^[\d.\s-]+$/.test(raw.viewBox)) return null;
  const read = (node: unknown): LogoNode[] => {
    if (!isPlainObject(node) || typeof node.tag !== "string" || !LOGO_TAGS.has(node.tag)) return [];
    const attrs: Record<string, string> = {};
    if (isPlainObject(node.attrs))
      for (const [k, v] of Object.entries(node.attrs)) if (LOGO_ATTRS.has(k) && (typeof v === "string" || typeof v === "number") && SAFE_VALUE.test(String(v))) attrs[k] = String(v);
    return [{ tag: node.tag, attrs, children: Array.isArray(node.children) ? node.children.flatMap(read) : [] }];
  };
  return { viewBox: raw.viewBox, nodes: Array.isArray(raw.nodes) ? raw.nodes.flatMap(read) : [], plate: raw.plate === true, wide: raw.wide === true, full: raw.full === true };
}

const reactName = (attr: string) => attr.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());

function drawNodes(nodes: readonly LogoNode[]): ReactNode[] {
  return nodes.map((n, i) => createElement(n.tag, { key: i, ...Object.fromEntries(Object.entries(n.attrs).map(([k, v]) => [reactName(k), v])) }, ...drawNodes(n.children)));
}

/** One brand, sized `size` px, hidden from assistive technology (the tile's name says it). */
export function BrandMark({ brand, size }: { brand: Brand; size: number }) {
  if (brand.kind === "logo")
    return (
      <svg width={brand.logo.wide ? size * 1.5 : size} height={size} viewBox={brand.logo.viewBox} aria-hidden="true" focusable="false" data-brand="logo">
        {drawNodes(brand.logo.nodes)}
      </svg>
    );
  const { mark } = brand;
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false" fill={mark.mono ? "currentColor" : `#${mark.colour}`} data-brand="mark">
      <path d={mark.path} />
    </svg>
  );
}
