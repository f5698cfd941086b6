// The parts of a send that need no page: the idempotency key, creating the chat (with a title
// that may already be taken), and what a failed send means.

import { AmbrelApiError } from "../../core/client/errors";
import { parkReason, type ParkReason } from "../gate/logic";

const TITLE_MAX = 100;
const CONFLICT = /already in use|already exists|duplicate/i;

/** Whether a failure says the name is taken. */
export const isNameConflict = (error: unknown): boolean => CONFLICT.test(error instanceof Error ? error.message : String(error ?? ""));

const cut = (text: string) => [...text].slice(0, TITLE_MAX).join("");

/** The titles tried for a chat continued under `title`: it, " 2", " 3", then a time stamp. */
export const titleCandidates = (title: string, now: number): string[] => [title, `${title} 2`, `${title} 3`, `${title} ${now % 10_000}`].map(cut);

/**
 * Creates the chat: with a title, tries its candidates while the failure is a name conflict;
 * after that (or without a title) without one. Answers the new chat's id.
 */
export async function createChat(create: (title?: string | null) => Promise<unknown>, title: string | null | undefined, now: number): Promise<string> {
  const idOf = (answer: unknown) => {
    const id = (answer as { id?: unknown } | null)?.id;
    if (typeof id !== "string" || id === "") throw new Error("The new chat has no id.");
    return id;
  };
  if (title && title.trim()) {
    for (const candidate of titleCandidates(title.trim(), now)) {
      try {
        return idOf(await create(candidate));
      } catch (err) {
        if (!isNameConflict(err)) break;
      }
    }
  }
  return idOf(await create(null));
}

/** A key for one send: a random UUID where there is one, else a local id with ten random characters. */
export function newIdemKey(localId: string, cryptoLike: { randomUUID?: () => string } | undefined = globalThis.crypto): string {
  if (cryptoLike?.randomUUID) return cryptoLike.randomUUID();
  let tail = "";
  for (let i = 0; i < 10; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return localId + tail;
}

export type SendFailure =
  | { kind: "park"; reason: ParkReason }
  | { kind: "run_active"; runId: string | null }
  | { kind: "aborted" }
  | { kind: "duplicate" }
  | { kind: "error"; text: string; unconfirmed: boolean };

/** What a failed send means, in the order the page checks. */
export function classifySendFailure(error: unknown, { aborted, accepted, hasFiles }: { aborted: boolean; accepted: boolean; hasFiles: boolean }): SendFailure {
  const reason = parkReason(error);
  if (reason && !hasFiles) return { kind: "park", reason };
  if (error instanceof AmbrelApiError && error.code === "run_active") {
    const runId = (error.details as { runId?: unknown } | undefined)?.runId;
    return { kind: "run_active", runId: typeof runId === "string" ? runId : null };
  }
  if (aborted) return { kind: "aborted" };
  if (error instanceof AmbrelApiError && error.code === "duplicate_message") return { kind: "duplicate" };
  const text = error instanceof Error && error.message ? error.message : String(error ?? "");
  return { kind: "error", text, unconfirmed: !accepted && !(error instanceof AmbrelApiError) };
}
