// The knowledge records as the pages use them, read defensively from the service's answers.

import { isPlainObject } from "../../core/guards";
import type { AppIconName } from "../../kit/icons/app";
import type { Tone } from "../../kit/states";

type Rec = Record<string, unknown>;
export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);

export const SPACE_KINDS = ["company", "team", "restricted", "shared", "personal"] as const;
export type SpaceKind = (typeof SPACE_KINDS)[number];
export const KIND_GLYPHS: Readonly<Record<SpaceKind | "class", AppIconName>> = { company: "home", team: "people", restricted: "lock", shared: "globe", personal: "user", class: "learn" };
export const CLASSIFICATION_KEYS = ["public", "internal", "confidential", "restricted"] as const;
export type Classification = (typeof CLASSIFICATION_KEYS)[number];
export type SpaceRole = "owner" | "editor" | "reader";
const SPACE_ROLES: readonly SpaceRole[] = ["owner", "editor", "reader"];

export interface Source {
  id: string;
  provider: string;
  label: string;
  status: "syncing" | "error" | "paused" | "synced";
  error: string;
  documents: number;
  lastSyncAt: string | null;
}

export interface SpaceMember {
  principalType: "person" | "group";
  principalId: string;
  role: SpaceRole;
}

export interface Space {
  id: string;
  name: string;
  description: string;
  kind: string;
  classification: Classification | null;
  discoverable: boolean;
  role: SpaceRole | null;
  ownerId: string;
  sources: Source[];
  members: SpaceMember[];
}

const oneOf = <T extends string>(list: readonly T[], v: unknown): T | null => (list as readonly unknown[]).includes(v) ? (v as T) : null;

export function readSource(r: Rec): Source {
  const status = oneOf(["syncing", "error", "paused"] as const, r.status) ?? "synced";
  return { id: str(r.id), provider: str(r.provider), label: str(r.label), status, error: str(r.error), documents: num(r.documents), lastSyncAt: str(r.lastSyncAt) || null };
}

export function readMembers(v: unknown): SpaceMember[] {
  return recs(v).flatMap((m) => {
    const type = oneOf(["person", "group"] as const, m.principalType);
    const role = oneOf(SPACE_ROLES, m.role);
    return type && role && str(m.principalId) ? [{ principalType: type, principalId: str(m.principalId), role }] : [];
  });
}

export function readSpace(r: unknown): Space | null {
  if (!isPlainObject(r) || !str(r.id)) return null;
  return {
    id: str(r.id),
    name: str(r.name),
    description: str(r.description),
    kind: str(r.kind),
    classification: oneOf(CLASSIFICATION_KEYS, r.classification),
    discoverable: r.discoverable !== false,
    role: oneOf(SPACE_ROLES, r.role),
    ownerId: str(r.ownerId),
    sources: recs(r.sources).map(readSource),
    members: readMembers(r.members),
  };
}

export const readSpaces = (v: unknown): Space[] => recs(v).flatMap((r) => readSpace(r) ?? []);

export const canEdit = (s: Pick<Space, "role">): boolean => s.role === "owner" || s.role === "editor";

export const classificationTone = (c: Classification | null): Tone => (c === "restricted" ? "danger" : c === "confidential" ? "warning" : "neutral");

export interface Citation {
  n: number;
  documentId: string;
  chunkId: string;
  title: string;
  url: string;
  spaceId: string;
  spaceName: string;
  classification: Classification | null;
}

export interface RestrictedHint {
  documentId: string;
  title: string;
  ownerName: string;
}

export interface Answer {
  md: string;
  citations: Citation[];
  confidence: number;
  hints: RestrictedHint[];
  gapId: string | null;
  verifiedAnswerId: string | null;
}

export function readAnswer(v: unknown): Answer {
  const a = isPlainObject(v) ? v : {};
  const seen = new Set<number>();
  const citations = recs(a.citations).flatMap((c): Citation[] => {
    const n = num(c.n);
    // A number cited twice or not a small whole number cannot be told apart in the text.
    if (!Number.isInteger(n) || n < 1 || n > 999 || seen.has(n)) return [];
    seen.add(n);
    const space = isPlainObject(c.space) ? c.space : {};
    return [{ n, documentId: str(c.documentId), chunkId: str(c.chunkId), title: str(c.title), url: str(c.url), spaceId: str(space.id) || str(c.spaceId), spaceName: str(space.name) || str(c.space), classification: oneOf(CLASSIFICATION_KEYS, c.classification) }];
  });
  return {
    md: str(a.answer_md),
    citations,
    confidence: Math.min(1, Math.max(0, num(a.confidence))),
    hints: recs(a.restrictedHints).map((h) => ({ documentId: str(h.documentId), title: str(h.title), ownerName: str(h.ownerName) })),
    gapId: str(a.gapId) || null,
    verifiedAnswerId: str(a.verifiedAnswerId) || null,
  };
}
