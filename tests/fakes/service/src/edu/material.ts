// The learning API's edits of study material: notes saved, plans changed (their item lists and
// exam dates), plans sent to a calendar provider, sources added to and removed from a set (read a
// moment later, or failed), and the account's mastery by topic from its finished attempts. The
// control action "edu-material" shortens a quiz's time limit and sets how long reading a source takes.

import { randomUUID } from "node:crypto";
import type { Ctx } from "../http";
import { HttpError, notFound } from "../http";
import type { State } from "../state";
import { route, type Route, type Who } from "../routes/types";
import { firstRunFor } from "../routes/firstrun";
import { eduFor, type Doc, type Plan, type StudySet } from "./store";
import { gradingFor } from "./grading";

const uid = (who: Who | null) => who!.user.id;
const param = (ctx: Ctx, name: string) => ctx.params[name] as string;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);
const invalid = (message: string, path: string) => new HttpError(400, "invalid", message, { fields: [{ path }] });

async function body(ctx: Ctx): Promise<Doc> {
  const parsed = await ctx.json();
  if (!isDoc(parsed)) throw new HttpError(400, "invalid", "The body must be an object");
  return parsed;
}

interface Settings {
  /** How long a new source stays "pending" before it is read. */
  readMs: number;
}

const settings = new WeakMap<State, Settings>();
const settingsOf = (state: State): Settings => {
  let s = settings.get(state);
  if (!s) settings.set(state, (s = { readMs: 300 }));
  return s;
};

const ACTIVITIES = new Set(["cards", "quiz", "test", "notes", "tutor"]);

/** A plan's item list as sent: each item whole, with a readable time or none. */
function readItems(raw: unknown): Plan["items"] {
  if (!Array.isArray(raw)) throw invalid("items must be a list", "items");
  return raw.map((v, i) => {
    if (!isDoc(v) || typeof v.id !== "string" || typeof v.title !== "string") throw invalid("An item needs an id and a title", `items.${i}`);
    const at = typeof v.at === "string" && !Number.isNaN(Date.parse(v.at)) ? v.at : null;
    return {
      id: v.id,
      title: v.title.slice(0, 200),
      activity: typeof v.activity === "string" && ACTIVITIES.has(v.activity) ? v.activity : "tutor",
      minutes: typeof v.minutes === "number" && Number.isFinite(v.minutes) && v.minutes > 0 ? Math.round(v.minutes) : 15,
      at,
      done: v.done === true,
      ref: typeof v.ref === "string" ? v.ref : null,
    };
  });
}

const YOUTUBE = /^(?:www\.|m\.)?(?:youtube\.com|youtu\.be)$/i;

type Source = StudySet["sources"][number] & { error?: string | null; ref?: string };

/** A source as added: checked by kind; it reads after a moment, or fails. */
function newSource(state: State, userId: string, raw: Doc): Source {
  const kind = raw.kind;
  const ref = typeof raw.ref === "string" ? raw.ref.trim() : "";
  const title = typeof raw.title === "string" ? raw.title.trim().slice(0, 120) : "";
  const source: Source = { id: randomUUID(), kind: String(kind), title: title || ref.slice(0, 120), status: "pending", pages: null, error: null, ref };
  switch (kind) {
    case "file": {
      const file = state.files.get(ref);
      if (!file || file.userId !== userId || file.deletedAt !== undefined) throw invalid("No such upload", "ref");
      source.title = title || file.name;
      break;
    }
    case "url":
    case "youtube": {
      let url: URL;
      try {
        url = new URL(ref);
      } catch {
        throw invalid("The link is not a web address", "ref");
      }
      if ((url.protocol !== "http:" && url.protocol !== "https:") || !url.hostname.includes(".")) throw invalid("The link is not a web address", "ref");
      if (kind === "youtube" && !YOUTUBE.test(url.hostname)) throw invalid("Not a YouTube address", "ref");
      break;
    }
    case "capture": {
      // A photo from the phone: one of the caller's stored blobs.
      const blob = gradingFor(state).blobs.get(ref);
      if (!blob || blob.ownerId !== userId || !blob.type.startsWith("image/")) throw invalid("No such photo", "ref");
      break;
    }
    case "topic":
      if (ref.length < 3) throw invalid("A topic needs at least 3 characters", "ref");
      break;
    default:
      throw invalid("kind must be file, url, youtube, topic or capture", "kind");
  }
  return source;
}

/** Reads a pending source: links to ".invalid" hosts fail, the rest get pages. */
function readLater(state: State, source: Source): void {
  const timer = setTimeout(() => {
    if (source.status !== "pending") return;
    let failed = false;
    try {
      failed = (source.kind === "url" || source.kind === "youtube") && new URL(source.ref ?? "").hostname.endsWith(".invalid");
    } catch {
      failed = true;
    }
    if (failed) {
      source.status = "error";
      source.error = "Couldn't open this page";
    } else {
      source.status = null;
      source.pages = source.kind === "file" ? 4 : source.kind === "topic" ? null : 1;
    }
    state.changed();
  }, settingsOf(state).readMs);
  timer.unref();
}

/** Whether the account has connected the provider's calendar. */
function calendarConnected(state: State, userId: string, provider: string): boolean {
  const connected = firstRunFor(state).connectionsOf(userId);
  return provider === "google" ? connected.has("google") : connected.has("outlook") || connected.has("microsoft");
}

export const eduMaterialRoutes: Route[] = [
  api("PATCH", "/v1/edu/notes/:id", async (ctx, { state }, who) => {
    const edu = eduFor(state);
    const notes = edu.own(edu.notes, param(ctx, "id"), uid(who));
    const patch = await body(ctx);
    if (typeof patch.bodyMd !== "string") throw invalid("bodyMd must be text", "bodyMd");
    if (patch.bodyMd.length > 200_000) throw invalid("The notes are too long", "bodyMd");
    notes.bodyMd = patch.bodyMd;
    notes.updatedAt = new Date(state.now()).toISOString();
    state.changed();
    const { ownerId: _owner, ...view } = notes;
    return { json: view };
  }),

  api("PATCH", "/v1/edu/plans/:id", async (ctx, { state }, who) => {
    const edu = eduFor(state);
    const plan = edu.own(edu.plans, param(ctx, "id"), uid(who));
    const patch = await body(ctx);
    const items = patch.items === undefined ? plan.items : readItems(patch.items);
    let examAt = plan.examAt;
    if (patch.examAt !== undefined) {
      if (patch.examAt !== null && (typeof patch.examAt !== "string" || Number.isNaN(Date.parse(patch.examAt)))) throw invalid("examAt must be a time or null", "examAt");
      examAt = patch.examAt === null ? null : new Date(patch.examAt).toISOString();
    }
    plan.items = items;
    plan.examAt = examAt;
    state.changed();
    const { ownerId: _owner, ...view } = plan;
    return { json: view };
  }),

  api("POST", "/v1/edu/plans/:id/calendar", async (ctx, { state }, who) => {
    const edu = eduFor(state);
    const plan = edu.own(edu.plans, param(ctx, "id"), uid(who));
    const provider = (await body(ctx)).provider;
    if (provider !== "google" && provider !== "outlook") throw invalid("provider must be google or outlook", "provider");
    const name = provider === "google" ? "Google" : "Microsoft";
    if (!calendarConnected(state, uid(who), provider)) return { json: { events: 0, message: `Connect your ${name} account in Connections first, then try again.` } };
    const events = plan.items.filter((i) => !i.done && i.at !== null).length;
    return { json: { events, message: `Added ${events} study sessions to your ${provider === "google" ? "Google" : "Outlook"} Calendar.` } };
  }),

  api("POST", "/v1/edu/sets/:id/sources", async (ctx, { state }, who) => {
    const edu = eduFor(state);
    const set = edu.own(edu.sets, param(ctx, "id"), uid(who));
    if (set.sources.length >= 50) throw new HttpError(409, "full", "A set holds at most 50 sources");
    const source = newSource(state, uid(who), await body(ctx));
    set.sources.push(source);
    readLater(state, source);
    state.changed();
    return { status: 201, json: source };
  }),

  api("DELETE", "/v1/edu/sets/:id/sources/:sourceId", (ctx, { state }, who) => {
    const edu = eduFor(state);
    const set = edu.own(edu.sets, param(ctx, "id"), uid(who));
    const at = set.sources.findIndex((s) => s.id === param(ctx, "sourceId"));
    if (at < 0) throw notFound("No such source");
    set.sources.splice(at, 1);
    state.changed();
    return { json: { ok: true } };
  }),

  api("GET", "/v1/edu/mastery", (_ctx, { state }, who) => {
    const edu = eduFor(state);
    const topics: Record<string, { score: number; max: number }> = {};
    for (const attempt of edu.attempts.values()) {
      if (attempt.ownerId !== uid(who) || !attempt.finishedAt) continue;
      const quiz = edu.quizzes.get(attempt.quizId);
      for (const q of quiz?.questions ?? []) {
        const row = (topics[q.topic ?? "General"] ??= { score: 0, max: 0 });
        row.max += typeof q.points === "number" ? q.points : 1;
        row.score += attempt.answers[q.id]?.score ?? 0;
      }
    }
    return { json: { topics } };
  }),
];

/**
 * The control action "edu-material": {quiz?, timeLimitSec?} sets a quiz's time limit (null for
 * none), {readMs?} how long a source stays pending.
 */
export function eduMaterialControlAction(state: State, raw: Doc | null): unknown {
  const edu = eduFor(state);
  if (typeof raw?.quiz === "string") {
    const quiz = edu.quizzes.get(raw.quiz);
    if (!quiz) throw notFound("No such quiz");
    if (raw.timeLimitSec !== undefined) quiz.timeLimitSec = typeof raw.timeLimitSec === "number" && raw.timeLimitSec > 0 ? raw.timeLimitSec : null;
  }
  if (typeof raw?.readMs === "number" && raw.readMs >= 0) settingsOf(state).readMs = raw.readMs;
  return { readMs: settingsOf(state).readMs };
}
