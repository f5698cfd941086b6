// The memory review as the page reads it: the status the service reports, which card it offers,
// which suggestions start ticked, and what the toast says after applying.

import { isPlainObject } from "../core/guards";
import { toMillis } from "../core/format";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export const REVIEW_POLL_MS = 1_500;
export const SNOOZE_DAYS = 30;

export interface Proposal {
  id: string;
  kind: "merge" | "resolve" | "update" | "remove";
  source: string;
  reason: string;
  facts: { path: string; text: string }[];
  /** What the facts become. */
  text: string;
  status: string;
}

export interface ReviewStatus {
  due: boolean;
  pending: number;
  running: boolean;
  facts: number;
  lastRun: number | null;
  nextDue: number | null;
  id: string | null;
  proposals: Proposal[];
}

const KINDS: readonly Proposal["kind"][] = ["merge", "resolve", "update", "remove"];

export function readProposal(v: unknown): Proposal | null {
  if (!isPlainObject(v) || !text(v.id)) return null;
  const kind = KINDS.find((k) => k === v.kind);
  if (!kind) return null;
  const facts = list(v.facts)
    .map((f) => (typeof f === "string" ? { path: "", text: f } : isPlainObject(f) ? { path: text(f.path), text: text(f.text) } : null))
    .filter((f): f is { path: string; text: string } => f !== null && f.text !== "");
  return { id: text(v.id), kind, source: text(v.source), reason: text(v.reason), facts, text: text(v.text ?? v.new_text), status: text(v.status) || "pending" };
}

export function readReview(v: unknown): ReviewStatus {
  const r: Record<string, unknown> = isPlainObject(v) ? v : {};
  const review = isPlainObject(r.review) ? r.review : null;
  const proposals = list(review?.proposals).map(readProposal).filter((p): p is Proposal => p !== null);
  return {
    due: r.due === true,
    pending: typeof r.pending === "number" ? r.pending : proposals.filter((p) => p.status === "pending").length,
    running: r.running === true,
    facts: typeof r.facts === "number" ? r.facts : 0,
    lastRun: toMillis(r.last_run ?? null),
    nextDue: toMillis(r.next_due ?? null),
    id: review ? text(review.id) || null : null,
    proposals,
  };
}

export type ReviewCard = "running" | "pending" | "due" | null;

/** Which card the page offers: a running review, suggestions waiting, or a review that is due. */
export function reviewCard(s: ReviewStatus | null): ReviewCard {
  if (!s) return null;
  if (s.running) return "running";
  if (s.pending > 0) return "pending";
  return s.due ? "due" : null;
}

/** Opening the review starts one only when nothing waits and none ran before. */
export const startsOnOpen = (s: ReviewStatus): boolean => !s.running && s.pending === 0 && s.lastRun === null;

/** Combining what the rules found twice is safe to accept as it stands; the rest waits for a tick. */
export const tickedAtFirst = (p: Proposal): boolean => p.kind === "merge" && p.source === "rules";

export function initialTicks(proposals: readonly Proposal[]): Set<string> {
  return new Set(proposals.filter((p) => p.status === "pending" && tickedAtFirst(p)).map((p) => p.id));
}

/** What applying did: the accepted count, and those of them the service could not apply. */
export function applyOutcome(accepted: readonly string[], answer: unknown): { count: number; failed: number } {
  const returned = isPlainObject(answer) ? list(answer.proposals).map(readProposal) : [];
  const failedIds = new Set(returned.filter((p) => p?.status === "failed").map((p) => p!.id));
  const failed = accepted.filter((id) => failedIds.has(id)).length;
  return { count: accepted.length, failed };
}

/** The pending suggestions, in the order the service gave them. */
export const openProposals = (s: ReviewStatus): Proposal[] => s.proposals.filter((p) => p.status === "pending");
