// A workflow's graph as the page draws it: the compiler's nodes read with shape checks, then laid
// out in levels from the first node, one row per level, edges between rows as curves down and
// edges that skip rows (or go back) as curves along the right side. Pure, so the tests can throw
// any graph at it.

import { isPlainObject } from "../core/guards";

export interface GraphNode {
  id: string;
  type: string;
  /** The node's own label, or "" (the page then uses the fallback label). */
  label: string;
  config: Record<string, unknown>;
  next: string[];
}

export interface PlacedNode extends GraphNode {
  level: number;
  row: number;
  x: number;
  y: number;
  w: number;
}

export interface PlacedEdge {
  from: string;
  to: string;
  /** "down" between adjacent rows, "side" for one that skips rows or goes back. */
  kind: "down" | "side";
  /** A condition's branch name, else "". */
  label: string;
  /** The SVG path of the curve. */
  path: string;
  /** Where the label sits. */
  labelAt: { x: number; y: number };
}

export interface GraphLayout {
  width: number;
  height: number;
  nodes: PlacedNode[];
  edges: PlacedEdge[];
}

export const NODE_H = 64;
export const NODE_MAX_W = 280;
/** Below this a node's label cannot be read: a crowded row widens the view instead. */
export const NODE_MIN_W = 120;
export const NODE_GAP = 16;
export const ROW_STEP = 104;
export const TOP = 20;
export const MARGIN = 40;
export const SIDE_LANE = 56;
export const MIN_USABLE = 200;

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/**
 * The nodes of a graph from the service: entries without an id are dropped, a repeated id counts
 * once (the first), a `next` naming no node is dropped, labels are text only.
 */
export function readGraph(graph: unknown): GraphNode[] {
  const raw = isPlainObject(graph) && Array.isArray(graph.nodes) ? graph.nodes : [];
  const seen = new Set<string>();
  const nodes: GraphNode[] = [];
  for (const n of raw) {
    if (!isPlainObject(n)) continue;
    const id = str(n.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    const config = isPlainObject(n.config) ? n.config : {};
    const next = Array.isArray(n.next) ? n.next.filter((x): x is string => typeof x === "string") : typeof n.next === "string" ? [n.next] : [];
    nodes.push({ id, type: str(n.type), label: str(config.label).trim(), config, next });
  }
  return nodes.map((n) => ({ ...n, next: [...new Set(n.next.filter((to) => seen.has(to)))] }));
}

/** Each node's level: successors of a levelled node sit at least one below it, while below the node count; unreached nodes follow. */
export function levelsOf(nodes: readonly GraphNode[]): Map<string, number> {
  const count = nodes.length;
  const level = new Map<string, number>();
  if (count === 0) return level;
  level.set(nodes[0]!.id, 0);
  for (let pass = 0; pass < count; pass++) {
    let moved = false;
    for (const n of nodes) {
      const at = level.get(n.id);
      if (at === undefined || at + 1 >= count) continue;
      for (const to of n.next) {
        const was = level.get(to);
        if (was === undefined || was < at + 1) {
          level.set(to, at + 1);
          moved = true;
        }
      }
    }
    if (!moved) break;
  }
  let last = Math.max(...level.values());
  for (const n of nodes) if (!level.has(n.id)) level.set(n.id, ++last);
  return level;
}

/** A condition's branch names, else "yes" for its first edge and "no" for the others. */
function branchLabel(node: GraphNode, index: number): string {
  if (node.type !== "condition") return "";
  const branches = Array.isArray(node.config.branches) ? node.config.branches : [];
  const named = branches[index];
  const name = typeof named === "string" ? named : isPlainObject(named) ? str(named.label) || str(named.name) : "";
  return name || (index === 0 ? "yes" : "no");
}

/** Lays the graph out for `available` pixels of width. */
export function layoutGraph(nodesIn: readonly GraphNode[], available: number): GraphLayout {
  const nodes = [...nodesIn];
  const level = levelsOf(nodes);
  const levels = [...new Set(level.values())].sort((a, b) => a - b);
  const rowOf = new Map(levels.map((l, i) => [l, i]));
  const row = (id: string) => rowOf.get(level.get(id)!)!;
  const skips = nodes.some((n) => n.next.some((to) => row(to) !== row(n.id) + 1));
  const usable = Math.max(MIN_USABLE, available - MARGIN - (skips ? SIDE_LANE : 0));

  const rows: GraphNode[][] = levels.map(() => []);
  for (const n of nodes) rows[row(n.id)]!.push(n);
  // A row too crowded for readable nodes makes the whole view wider (it scrolls).
  const widest = Math.max(0, ...rows.map((r) => r.length * NODE_MIN_W + (r.length - 1) * NODE_GAP));
  const span = Math.max(usable, widest);

  const placed = new Map<string, PlacedNode>();
  rows.forEach((members, r) => {
    const k = members.length;
    const w = Math.min(NODE_MAX_W, Math.max(NODE_MIN_W, (span - (k - 1) * NODE_GAP) / k));
    const total = k * w + (k - 1) * NODE_GAP;
    let x = MARGIN / 2 + (span - total) / 2;
    for (const n of members) {
      placed.set(n.id, { ...n, level: level.get(n.id)!, row: r, x, y: TOP + r * ROW_STEP, w });
      x += w + NODE_GAP;
    }
  });

  const lane = MARGIN / 2 + span + SIDE_LANE / 2;
  const edges: PlacedEdge[] = [];
  for (const n of nodes) {
    const a = placed.get(n.id)!;
    n.next.forEach((to, i) => {
      const b = placed.get(to)!;
      const label = branchLabel(n, i);
      if (b.row === a.row + 1) {
        const x1 = a.x + a.w / 2;
        const y1 = a.y + NODE_H;
        const x2 = b.x + b.w / 2;
        const y2 = b.y;
        const mid = (y1 + y2) / 2;
        edges.push({ from: n.id, to, kind: "down", label, path: `M${x1} ${y1}C${x1} ${mid} ${x2} ${mid} ${x2} ${y2}`, labelAt: { x: (x1 + x2) / 2, y: mid } });
      } else {
        const x1 = a.x + a.w;
        const y1 = a.y + NODE_H / 2;
        const x2 = b.x + b.w;
        const y2 = b.y + NODE_H / 2;
        edges.push({ from: n.id, to, kind: "side", label, path: `M${x1} ${y1}C${lane} ${y1} ${lane} ${y2} ${x2} ${y2}`, labelAt: { x: lane, y: (y1 + y2) / 2 } });
      }
    });
  }
  const count = rows.length;
  return {
    width: MARGIN + span + (skips ? SIDE_LANE : 0),
    height: count === 0 ? 0 : MARGIN + count * NODE_H + (count - 1) * (ROW_STEP - NODE_H),
    nodes: [...placed.values()],
    edges,
  };
}

/** The step status a node shows: "done" counts as succeeded and "retrying" as running. */
export function shownStatus(status: string): string {
  if (status === "done") return "succeeded";
  if (status === "retrying") return "running";
  return status;
}
