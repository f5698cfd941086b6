// What the service answers about memory and skills, read leniently into the shapes the page
// shows, and the pure rules the page applies to them: typed paths, the tree's sections and
// blocks, where a node may move, search answers and the reset's undo.

import { isPlainObject } from "../core/guards";
import { toMillis } from "../core/format";

type Json = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export type Sensitivity = "normal" | "personal" | "sensitive";

export interface Fact {
  text: string;
  /** "user", "import", or "chat" (learned in a chat, with `sessionId`). */
  source: string;
  sessionId: string | null;
  sensitivity: Sensitivity;
  /** Short-term facts leave memory by themselves. */
  shortTerm: boolean;
  /** When a temporary fact ends (milliseconds), or null. */
  until: number | null;
}

export interface MemoryNode {
  path: string;
  name: string;
  summary: string;
  facts: Fact[];
  children: MemoryNode[];
  count: number;
}

export interface ResetUndo {
  id: string;
  /** When the reset was made and the last moment it can be undone (milliseconds). */
  at: number | null;
  until: number | null;
}

export interface MemoryState {
  tree: MemoryNode[];
  undo: ResetUndo | null;
}

const SENSITIVITIES: readonly Sensitivity[] = ["normal", "personal", "sensitive"];

export function readFact(v: unknown): Fact | null {
  if (typeof v === "string") return { text: v, source: "", sessionId: null, sensitivity: "normal", shortTerm: false, until: null };
  if (!isPlainObject(v) || text(v.text) === "") return null;
  const sensitivity = SENSITIVITIES.find((s) => s === v.sensitivity) ?? "normal";
  const sessionId = text(v.sessionId ?? v.session_id) || null;
  return {
    text: text(v.text),
    source: text(v.source) || (sessionId ? "chat" : ""),
    sessionId,
    sensitivity,
    shortTerm: v.tier === "short",
    until: toMillis(v.until ?? v.expires ?? v.expires_at ?? null),
  };
}

export function readNode(v: unknown, parent = ""): MemoryNode | null {
  if (!isPlainObject(v)) return null;
  const name = text(v.name);
  const path = text(v.path) || (name ? (parent ? `${parent}/${name}` : name) : "");
  if (!path) return null;
  const facts = list(v.facts).map(readFact).filter((f): f is Fact => f !== null);
  const children = list(v.children).map((c) => readNode(c, path)).filter((c): c is MemoryNode => c !== null);
  const below = children.reduce((n, c) => n + c.count, 0);
  return { path, name: name || lastPiece(path), summary: text(v.summary), facts, children, count: num(v.count) ?? facts.length + below };
}

export function readMemory(v: unknown): MemoryState {
  const answer: Json = isPlainObject(v) ? v : {};
  const roots = Array.isArray(v) ? v : list(answer.tree ?? answer.nodes ?? answer.children);
  const tree = roots.map((n) => readNode(n)).filter((n): n is MemoryNode => n !== null);
  const u = answer.undo;
  const undo = isPlainObject(u) && text(u.id) ? { id: text(u.id), at: toMillis(u.at ?? u.reset_at ?? null), until: toMillis(u.until ?? null) } : null;
  return { tree, undo };
}

/** A typed path as the service keeps paths: "People / Dana Smith" → "people/dana-smith". */
export function normalisePath(typed: string): string {
  return typed
    .split("/")
    .map((piece) => piece.trim().toLowerCase().replace(/\s+/g, "-"))
    .filter((piece) => piece !== "")
    .join("/");
}

export const lastPiece = (path: string): string => path.split("/").pop() ?? path;

/** Every node of the tree, depth first, parents before their children. */
export function allNodes(tree: readonly MemoryNode[]): MemoryNode[] {
  const out: MemoryNode[] = [];
  const walk = (n: MemoryNode) => {
    out.push(n);
    n.children.forEach(walk);
  };
  tree.forEach(walk);
  return out;
}

export const allPaths = (tree: readonly MemoryNode[]): string[] => allNodes(tree).map((n) => n.path);

export const isWithin = (path: string, root: string): boolean => path === root || path.startsWith(root + "/");

/** Where a node may move to: any other place that is not itself or below it. */
export const moveTargets = (tree: readonly MemoryNode[], path: string): string[] => allPaths(tree).filter((p) => !isWithin(p, path));

/** What a node may merge into: any existing other place outside it. */
export const mergeTargets = moveTargets;

export interface Block {
  node: MemoryNode;
  /** The node's path below its section, joined with " / " (empty for the section's own node). */
  title: string;
}

/** A top-level node's blocks: itself and every node below it, each that has a summary or facts. */
export function sectionBlocks(section: MemoryNode): Block[] {
  return allNodes([section])
    .filter((n) => n.summary !== "" || n.facts.length > 0)
    .map((node) => ({ node, title: node.path === section.path ? "" : node.path.slice(section.path.length + 1).split("/").join(" / ") }));
}

/** How many facts go with a node and whether anything below it goes too. */
export function deleteExtent(node: MemoryNode): { facts: number; tree: boolean } {
  return { facts: node.count, tree: node.children.length > 0 };
}

/** A fact's key within the page: its place and its text. */
export const factKey = (path: string, fact: string): string => `${path}\n${fact}`;

/** A tree without the facts whose keys are held back (deleted, waiting for their undo). */
export function withoutHeld(tree: readonly MemoryNode[], held: ReadonlySet<string>): MemoryNode[] {
  if (held.size === 0) return [...tree];
  const strip = (n: MemoryNode): MemoryNode => {
    const facts = n.facts.filter((f) => !held.has(factKey(n.path, f.text)));
    const children = n.children.map(strip);
    const count = facts.length + children.reduce((k, c) => k + c.count, 0);
    return { ...n, facts, children, count };
  };
  return tree.map(strip);
}

export interface SearchHit {
  path: string;
  text: string;
  archived: boolean;
}

export function readSearch(v: unknown): SearchHit[] {
  const results = isPlainObject(v) ? list(v.results) : list(v);
  return results
    .filter(isPlainObject)
    .map((r) => ({ path: text(r.path), text: text(r.text), archived: r.archived === true }))
    .filter((r) => r.text !== "");
}

export type ArchiveReason = "expired" | "replaced" | "merged" | "project" | "review_removed" | "review_fixed" | "other";

export interface ArchivedFact {
  id: string;
  path: string;
  text: string;
  reason: ArchiveReason;
  /** The fact that replaced it, it merged into, or its corrected text. */
  by: string;
  at: number | null;
}

const REASONS: readonly ArchiveReason[] = ["expired", "replaced", "merged", "project", "review_removed", "review_fixed"];

export function readArchive(v: unknown): ArchivedFact[] {
  const items = isPlainObject(v) ? list(v.facts ?? v.items ?? v.archive) : list(v);
  return items
    .filter(isPlainObject)
    .map((a) => ({
      id: text(a.id),
      path: text(a.path),
      text: text(a.text),
      reason: REASONS.find((r) => r === a.reason) ?? "other",
      by: text(a.by ?? a.replaced_by ?? a.merged_into),
      at: toMillis(a.at ?? a.archived_at ?? null),
    }))
    .filter((a) => a.id !== "" && a.text !== "");
}

/** The reset's undo while it can still be used. */
export function liveUndo(undo: ResetUndo | null, now: number): ResetUndo | null {
  if (!undo) return null;
  return undo.until === null || undo.until > now ? undo : null;
}

/** The reset box's word as the page compares it: NFC, trimmed, upper-cased in the page's locale. */
export function resetWordTyped(typed: string, locale: string, word = "RESET"): boolean {
  let upper: string;
  try {
    upper = typed.normalize("NFC").trim().toLocaleUpperCase(locale);
  } catch {
    upper = typed.normalize("NFC").trim().toUpperCase();
  }
  return upper === word;
}
