// Review comments on diff lines, waiting to go with the next message. They live until sent or
// removed, in memory only.

import { useSyncExternalStore } from "react";

export interface ReviewComment {
  id: string;
  path: string;
  line: number;
  side: "old" | "new";
  text: string;
}

let comments: readonly ReviewComment[] = [];
let counter = 0;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

export function addReviewComment(c: Omit<ReviewComment, "id">): ReviewComment {
  const made = { ...c, text: c.text.trim(), id: `rc-${Date.now().toString(36)}-${++counter}` };
  comments = [...comments, made];
  emit();
  return made;
}

export function removeReviewComment(id: string): void {
  comments = comments.filter((c) => c.id !== id);
  emit();
}

/** Takes every comment (for the message being sent) and clears the list. */
export function takeReviewComments(): readonly ReviewComment[] {
  const all = comments;
  comments = [];
  emit();
  return all;
}

/** Puts comments taken for a message that was not sent back in front of any added since. */
export function restoreReviewComments(taken: readonly ReviewComment[]): void {
  if (taken.length === 0) return;
  const ids = new Set(comments.map((c) => c.id));
  comments = [...taken.filter((c) => !ids.has(c.id)), ...comments];
  emit();
}

/** A comment as the message says it. */
export const reviewCommentText = (c: ReviewComment) => `${c.path}:${c.line}${c.side === "old" ? " (old)" : ""}: ${c.text}`;

/** A message with the review comments that go with it, after its own text. */
export function withReviewComments(text: string, taken: readonly ReviewComment[]): string {
  if (taken.length === 0) return text;
  return `${text}\n\nReview comments:\n${taken.map((c) => `- ${reviewCommentText(c)}`).join("\n")}`;
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};
const get = () => comments;

export function useReviewComments(): readonly ReviewComment[] {
  return useSyncExternalStore(subscribe, get, get);
}
