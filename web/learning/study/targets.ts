// Study targets ("review", or kind:id with an optional sub page) and the addresses that open
// them over the chat, including the older learning pages' addresses.

import { parseEduRef } from "../../core/schemas/learning";

export const STUDY_KINDS = ["deck", "quiz", "test", "notes", "plan", "set"] as const;
export type StudyKind = (typeof STUDY_KINDS)[number];

export type StudyTarget = { kind: "review" } | { kind: StudyKind; id: string; sub?: string };

const ID = /^[A-Za-z0-9_-]{1,80}$/;
const SUB = /^[a-z]{1,20}$/;

const valid = (v: string | null | undefined, re: RegExp): v is string => typeof v === "string" && re.test(v);
const isKind = (v: string | undefined): v is StudyKind => (STUDY_KINDS as readonly string[]).includes(v ?? "");

/** The target a text names, or null for anything else (more parts included). */
export function parseStudyTarget(text: string | null | undefined): StudyTarget | null {
  if (typeof text !== "string") return null;
  if (text === "review") return { kind: "review" };
  const parts = text.split(":");
  if (parts.length < 2 || parts.length > 3) return null;
  const [kind, id, sub] = parts;
  if (!isKind(kind) || !valid(id, ID)) return null;
  if (sub === undefined) return { kind, id };
  return valid(sub, SUB) ? { kind, id, sub } : null;
}

export function formatStudyTarget(target: StudyTarget): string {
  if (target.kind === "review") return "review";
  return target.kind + ":" + target.id + (target.sub ? ":" + target.sub : "");
}

/** The chat page with the target open over it; characters outside the target's own are encoded. */
export function studyPath(target: StudyTarget | string): string {
  const text = typeof target === "string" ? target : formatStudyTarget(target);
  return "/app?study=" + text.replace(/[^A-Za-z0-9_:-]/g, (c) => encodeURIComponent(c));
}

/** The target an older learning address ("/app/learn/…", split into segments) stands for, or null. */
export function studyTargetFromLearnPath(segments: readonly string[], query: URLSearchParams): string | null {
  const [kind, id, next] = segments.filter((s) => s !== "");
  if (kind === "review" && id === undefined) {
    const deck = query.get("deck");
    if (valid(deck, ID)) return "deck:" + deck;
    const set = query.get("set");
    if (valid(set, ID)) return "set:" + set + ":review";
    return "review";
  }
  if (!valid(id, ID)) return null;
  switch (kind) {
    case "decks":
      return "deck:" + id;
    case "quiz":
      return (query.get("mode") === "test" ? "test:" : "quiz:") + id;
    case "notes":
      return "notes:" + id;
    case "plans":
      return "plan:" + id + (next === "calendar" ? ":calendar" : "");
    case "sets": {
      const tab = query.get("tab");
      return "set:" + id + (valid(tab, SUB) ? ":" + tab : "");
    }
    default:
      return null;
  }
}

/** Where a study reference ("ferolt-" kind ":" id) opens: graded work in the grading view, the rest as a study target. */
export function eduTargetPath(ref: string): string | null {
  const parsed = parseEduRef(ref);
  if (!parsed) return null;
  if (parsed.kind === "assignment" || parsed.kind === "batch") return "/app?grade=" + encodeURIComponent(parsed.id);
  return studyPath(parsed.kind + ":" + parsed.id);
}

export interface StudyChat {
  q?: string;
  set?: string;
  mode?: string;
  class?: string;
  assignment?: string;
}

/** A new study chat: the chat page with only the fields given. */
export function studyChatPath(chat: StudyChat = {}): string {
  const params = new URLSearchParams();
  for (const name of ["q", "set", "mode", "class", "assignment"] as const) {
    const value = chat[name];
    if (value) params.set(name, value);
  }
  const text = params.toString();
  return text ? "/app?" + text : "/app";
}

/** The chat page's address with the open chat kept ("s" first); other addresses as they are. */
export function keepChat(path: string, chatId: string | null | undefined): string {
  if (!chatId) return path;
  const hash = path.indexOf("#");
  const head = hash < 0 ? path : path.slice(0, hash);
  const tail = hash < 0 ? "" : path.slice(hash);
  const mark = head.indexOf("?");
  const pathname = mark < 0 ? head : head.slice(0, mark);
  if (pathname !== "/app") return path;
  const rest = mark < 0 ? "" : head.slice(mark + 1);
  if (new URLSearchParams(rest).has("s")) return path;
  // The rest of the query stays as it was written.
  return "/app?s=" + encodeURIComponent(chatId) + (rest ? "&" + rest : "") + tail;
}
