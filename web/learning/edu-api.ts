// The learning API, bound to the platform client: the learner profile, study sets and their
// sources, notes, decks and review, quizzes and attempts, plans, mastery and exports. Every path
// segment is encoded and a query holds only the values given.

import type { AmbrelClient } from "../core/client/client";
import { get, query, seg, send, type QueryValue } from "../core/client/methods/shared";
import type { CheckResult } from "../content/math";
import type { Card, Question } from "./types";

export type EduRole = "student" | "teacher" | "school" | "guardian";

export interface EduProfile {
  role: EduRole | null;
  level: "middle" | "high" | "college" | "grad" | "pro" | null;
  subjects: string[];
  under13: boolean;
  onboarded: boolean;
}

/** What a profile patch may hold, and nothing else. */
export type EduProfilePatch = Partial<Pick<EduProfile, "role" | "level" | "subjects" | "under13" | "onboarded">>;

export type Json = Record<string, unknown>;

export interface StudySet {
  id: string;
  title: string;
  emoji?: string | null;
  subject?: string | null;
  description?: string | null;
  level?: string | null;
  sources: { id: string; kind: string; title: string; status?: string | null; error?: string | null; pages?: number | null }[];
  notes: { id: string; title: string; depth?: string; citations?: number; updatedAt?: string }[];
  decks: { id: string; title: string; cardCount?: number; description?: string | null }[];
  quizzes: { id: string; title: string; mode?: string | null; questionCount?: number; timeLimitSec?: number | null; examFormat?: string | null }[];
  plans: { id: string; title: string; items?: number; examAt?: string | null }[];
  counts?: { dueCards?: number };
}

export interface Citation {
  sourceId?: string;
  page?: number | null;
  quote?: string | null;
}

export interface Notes {
  id: string;
  title: string;
  setId?: string | null;
  depth?: "summary" | "standard" | "comprehensive" | string;
  bodyMd: string;
  citations?: Citation[];
  updatedAt?: string;
}

export interface Deck {
  id: string;
  title: string;
  setId?: string | null;
  description?: string | null;
  cards: Card[];
  states?: Record<string, Json>;
}

export interface ReviewDue {
  cards: (Card & { deckId?: string; state?: Json })[];
  counts?: { new?: number; learning?: number; review?: number };
}

export interface Quiz {
  id: string;
  title: string;
  setId?: string | null;
  mode?: "practice" | "test" | string | null;
  questions: Question[];
  timeLimitSec?: number | null;
  examFormat?: string | null;
  hasKey?: boolean;
}

export interface Attempt {
  id: string;
  startedAt: string;
  timeLimitSec?: number | null;
}

/** A finished attempt: its summary, or only `submitted` when the work is graded later. */
export interface AttemptSummary {
  submitted?: boolean;
  score?: number;
  max?: number;
  byTopic?: Record<string, { score: number; max: number }>;
}

export interface PlanItem {
  id: string;
  title: string;
  activity?: string;
  minutes?: number;
  at?: string | null;
  done?: boolean;
  ref?: string | null;
}

export interface Plan {
  id: string;
  title: string;
  setId?: string | null;
  examAt?: string | null;
  items: PlanItem[];
}

/** A photo the phone sent: its stored blob and its place in the phone's order. */
export interface CaptureItem {
  id: string;
  blob: string;
  ord: number;
  createdAt: string;
}

export type CaptureStatus = "open" | "expired" | "closed";

export interface CaptureSession {
  id: string;
  /** The address the phone opens: "/c/" and a token on the service's origin. */
  url: string;
  /** ISO time, or milliseconds. */
  expiresAt: string | number;
  status: CaptureStatus;
  items: CaptureItem[];
}

export type CaptureTarget = { kind: "chat" } | { kind: "study_set"; id: string };

/** A pending invitation to join a class, as a student or a teaching assistant. */
export interface ClassInvite {
  classId: string;
  className: string;
  role: "student" | "ta";
  teacher?: string | null;
}

export type ExportKind = "notes" | "deck" | "quiz" | "test" | "plan";

export function eduApi(client: AmbrelClient) {
  const at = (...parts: (string | number)[]) => "/v1/edu/" + parts.map(seg).join("/");
  const read = <T>(path: string, q?: Record<string, QueryValue>) => get<T>(client, "api", path + query(q));
  const write = <T>(method: string, path: string, body?: unknown) => send<T>(client, method, "api", path, body);
  return {
    profile: () => read<EduProfile>(at("profile")),
    updateProfile: (patch: EduProfilePatch) => write<EduProfile>("PATCH", at("profile"), patch),

    home: () => read<Json>(at("home")),
    sets: () => read<{ sets: StudySet[] }>(at("sets")),
    createSet: (body: Json) => write<StudySet>("POST", at("sets"), body),
    set: (id: string) => read<StudySet>(at("sets", id)),
    updateSet: (id: string, patch: Json) => write<StudySet>("PATCH", at("sets", id), patch),
    deleteSet: (id: string) => write<unknown>("DELETE", at("sets", id)),
    addSource: (setId: string, source: { kind: string; ref: string; title?: string }) => write<Json>("POST", at("sets", setId, "sources"), source),
    deleteSource: (setId: string, sourceId: string) => write<unknown>("DELETE", at("sets", setId, "sources", sourceId)),

    notes: (id: string) => read<Notes>(at("notes", id)),
    updateNotes: (id: string, patch: { bodyMd: string }) => write<Notes>("PATCH", at("notes", id), patch),
    deleteNotes: (id: string) => write<unknown>("DELETE", at("notes", id)),

    deck: (id: string) => read<Deck>(at("decks", id)),
    createDeck: (body: Json) => write<Deck>("POST", at("decks"), body),
    updateDeck: (id: string, patch: Json) => write<Deck>("PATCH", at("decks", id), patch),
    deleteDeck: (id: string) => write<unknown>("DELETE", at("decks", id)),
    putCards: (deckId: string, cards: Card[]) => write<Deck>("PUT", at("decks", deckId, "cards"), { cards }),
    importCards: (deckId: string, body: { format: string; text: string }) => write<{ added: number }>("POST", at("decks", deckId, "import"), body),
    reviewDue: (opts: { deckId?: string; limit?: number } = {}) => read<ReviewDue>(at("review", "due"), { deckId: opts.deckId, limit: opts.limit }),
    review: (body: { cardId: string; rating: number; durationMs: number }) => write<{ state: Json }>("POST", at("review"), body),

    quiz: (id: string, opts: { key?: boolean } = {}) => read<Quiz>(at("quizzes", id), { key: opts.key ? 1 : undefined }),
    createQuiz: (body: Json) => write<Quiz>("POST", at("quizzes"), body),
    updateQuiz: (id: string, patch: Json) => write<Quiz>("PATCH", at("quizzes", id), patch),
    deleteQuiz: (id: string) => write<unknown>("DELETE", at("quizzes", id)),
    startAttempt: (quizId: string) => write<Attempt>("POST", at("quizzes", quizId, "attempts"), {}),
    answer: (attemptId: string, body: { questionId: string; response: unknown }) => write<CheckResult>("POST", at("attempts", attemptId, "answers"), body),
    finishAttempt: (attemptId: string) => write<AttemptSummary>("POST", at("attempts", attemptId, "finish"), {}),
    attempt: (attemptId: string) => read<Json>(at("attempts", attemptId)),

    plan: (id: string) => read<Plan>(at("plans", id)),
    updatePlan: (id: string, patch: Json) => write<Plan>("PATCH", at("plans", id), patch),
    planToCalendar: (id: string, provider: string) => write<{ events: number; message?: string }>("POST", at("plans", id, "calendar"), { provider }),

    createCapture: (target: CaptureTarget) => send<CaptureSession>(client, "POST", "api", "/v1/capture", { target }),
    capture: (id: string) => get<CaptureSession>(client, "api", "/v1/capture/" + seg(id)),
    closeCapture: (id: string) => send<unknown>(client, "DELETE", "api", "/v1/capture/" + seg(id)),
    consumeCapture: (id: string, itemIds: string[]) => send<unknown>(client, "POST", "api", "/v1/capture/" + seg(id) + "/consume", { itemIds }),
    /** A stored blob (a photo, a page of work), each segment of its key encoded. */
    blob: async (key: string) => (await client.raw("api", "/v1/blobs/" + key.split("/").map(seg).join("/"))).blob(),

    invites: () => read<{ invites: ClassInvite[] }>(at("invites")),
    answerInvite: (classId: string, answer: "accept" | "decline") => write<Json>("POST", at("classes", classId, "invite"), { answer }),

    mastery: () => read<Json>(at("mastery")),
    exportText: (kind: ExportKind, id: string, format: string, key?: boolean) => read<string>(at("export", kind, id), { format, key: key ? 1 : undefined }),
    /** The address of an export, for a download link. */
    exportUrl: (kind: ExportKind, id: string, format: string) => client.apiUrl + at("export", kind, id) + query({ format }),
    exportPdf: (kind: ExportKind, id: string, key?: boolean) => read<Json>(at("export", kind, id, "pdf"), { key: key ? 1 : undefined }),
  };
}

export type EduApi = ReturnType<typeof eduApi>;
