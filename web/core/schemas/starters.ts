import { connectorById } from "./connectors";
import { STARTER_CONNECTORS } from "./constants";
import { omit } from "./text";

export type StarterAction = "send" | "prefill" | "attach" | "grade-files" | "grade-lms";

export interface Starter {
  key: string;
  label: string;
  text: string;
  icon: string;
  i18n: string;
  action?: StarterAction;
  connect?: { id: string; name: string };
}

interface StarterDef extends Starter {
  interests: readonly string[];
  needs?: readonly string[];
  role?: "student" | "teacher";
}

// A suggestion the service sent; `needs` names the connector it relies on.
export interface ExtraStarter extends Starter {
  needs?: string;
}

const chat = (id: string) => `chat.empty.starters.${id}`;
const learn = (id: string) => `learn.chat.suggestions.${id}`;

export const STARTERS: readonly StarterDef[] = [
  { key: "research", icon: "search", i18n: chat("research"), interests: ["research", "work"], label: "Research a topic", text: "Research the best options for what I need and compare them in a short table with sources" },
  { key: "trip", icon: "plane", i18n: chat("trip"), interests: ["travel"], label: "Plan a trip", text: "Plan 3 days in Lisbon: where to stay, what to see and rough costs" },
  { key: "write", icon: "compose", i18n: chat("write"), interests: ["writing", "work"], label: "Write something", text: "Help me write a friendly note asking my landlord to fix the heating" },
  { key: "sheet", icon: "list", i18n: chat("sheet"), interests: ["files", "work"], label: "Make a spreadsheet", text: "Make a spreadsheet to track my monthly budget with categories and totals" },
  { key: "summarize", icon: "file", i18n: chat("summarize"), interests: ["files", "school", "research"], action: "attach", label: "Summarize a file", text: "Summarize this file and list the key points" },
  { key: "explain", icon: "sparkle", i18n: chat("explain"), interests: ["school", "research"], label: "Explain something", text: "Explain how interest rates affect mortgages, simply, with an example" },
  { key: "meals", icon: "home", i18n: chat("meals"), interests: ["home"], label: "Plan meals", text: "Plan five quick dinners for this week and make a shopping list" },
  { key: "script", icon: "code", i18n: chat("script"), interests: ["coding"], label: "Write a script", text: "Write a script that renames my photos by the date they were taken" },
  { key: "news", icon: "globe", i18n: chat("news"), interests: ["research", "work"], label: "Catch up on news", text: "What happened in the news today? Give me the five biggest stories briefly" },
  { key: "email", icon: "inbox", i18n: chat("email"), interests: ["email", "work"], needs: ["google", "microsoft"], label: "Sort my inbox", text: "Go through my unread email and tell me what needs an answer today" },
  { key: "calendar", icon: "calendar", i18n: chat("calendar"), interests: ["email", "work"], needs: ["google", "microsoft"], label: "Check my week", text: "Look at my calendar for this week and point out conflicts and free time" },
  { key: "slack", icon: "chat", i18n: chat("slack"), interests: ["work"], needs: ["slack"], label: "Catch up on Slack", text: "Summarize what I missed in Slack since yesterday" },
  { key: "prs", icon: "github", i18n: chat("prs"), interests: ["coding"], needs: ["github"], label: "Review pull requests", text: "List my open pull requests and what each one is waiting on" },
  { key: "flight", icon: "plane", i18n: chat("flight"), interests: ["travel"], needs: ["duffel"], label: "Find a flight", text: "Find me a cheap flight from Toronto to Montreal next Friday morning" },
  { key: "studentCards", icon: "cards", i18n: learn("studentCards"), interests: ["school"], role: "student", label: "Make flash cards", text: "Make flash cards from my notes on…" },
  { key: "studentQuiz", icon: "quiz", i18n: learn("studentQuiz"), interests: ["school"], role: "student", action: "prefill", label: "Quiz me", text: "Quiz me on…" },
  { key: "studentGraph", icon: "chart", i18n: learn("studentGraph"), interests: ["school"], role: "student", label: "Graph a function", text: "Graph y = x² − 4x + 3 and explain where it crosses the axes" },
  { key: "teacherQuiz", icon: "quiz", i18n: learn("teacherQuiz"), interests: ["school"], role: "teacher", label: "Draft a quiz", text: "Draft a 10-question quiz with an answer key on…" },
  { key: "teacherGrade", icon: "grade", i18n: learn("teacherGrade"), interests: ["school"], role: "teacher", action: "grade-files", label: "Grade student work", text: "Grade these submissions against my rubric" },
  { key: "teacherClassroom", icon: "school", i18n: learn("teacherClassroom"), interests: ["school"], role: "teacher", action: "grade-lms", label: "Grade from my classroom", text: "Grade the latest assignment from my online classroom" },
];

const BY_KEY = new Map(STARTERS.map((s) => [s.key, s]));
const GENERAL_ORDER = ["research", "trip", "sheet", "write", "summarize", "news", "meals", "explain", "script"];
const RESERVED_KEYS = new Set(["research", "trip"]);
const TARGET = 4;
const MAX_EXTRAS = 3;
const MAX_CONNECTED = 2;

function starter(def: StarterDef): Starter {
  const out: Starter = { key: def.key, label: def.label, text: def.text, icon: def.icon, i18n: def.i18n };
  if (def.action) out.action = def.action;
  if (def.connect) out.connect = def.connect;
  return out;
}

export function seededRotation<T>(list: readonly T[], seed: number): T[] {
  if (list.length === 0) return [];
  const n = list.length;
  const k = ((Math.trunc(seed) % n) + n) % n;
  return [...list.slice(k), ...list.slice(0, k)];
}

const SMALL_WORDS = new Set([
  "the", "and", "for", "with", "from", "that", "this", "what", "your", "you", "are", "about", "into", "my", "me",
  "our", "its", "how", "can", "all", "any", "but", "not", "was", "has", "have", "will", "each", "them", "then",
  "than", "too", "out", "get", "give", "make", "tell", "help", "please", "some", "today", "week",
]);

function significantWords(text: string): Set<string> {
  const words = text
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase()
    .split(/[^a-z]+/)
    .filter((w) => w.length >= 3)
    .map((w) => (w.length > 3 && w.endsWith("s") ? w.slice(0, -1) : w))
    .filter((w) => !SMALL_WORDS.has(w));
  return new Set(words);
}

// Same text, or at least two shared significant words that make up 60% of the shorter text's words.
export function isNearDuplicate(a: string, b: string): boolean {
  if (a.trim().toLowerCase() === b.trim().toLowerCase()) return true;
  const wa = significantWords(a);
  const wb = significantWords(b);
  let shared = 0;
  for (const w of wa) if (wb.has(w)) shared++;
  const shorter = Math.min(wa.size, wb.size);
  return shared >= 2 && shorter > 0 && shared / shorter >= 0.6;
}

export interface StarterContext {
  interests: readonly string[];
  // Connector ids the user has connected, and those this service offers.
  connections: { connected: Iterable<string>; available: Iterable<string> };
  role?: string | null;
  recent?: readonly string[];
  seed: number;
}

// The suggestions an empty chat offers.
export function starterSuggestions(ctx: StarterContext, extra: readonly ExtraStarter[] = []): Starter[] {
  const recent = (ctx.recent ?? []).slice(0, 50);
  const isRecent = (text: string) => recent.some((r) => isNearDuplicate(text, r));
  const general = seededRotation(GENERAL_ORDER, ctx.seed).map((k) => BY_KEY.get(k) as StarterDef);

  if (ctx.role === "student" || ctx.role === "teacher") {
    const out = STARTERS.filter((s) => s.role === ctx.role).map(starter);
    const pick = general.find((s) => s.action !== "attach" && !isRecent(s.text));
    if (pick) out.push(starter(pick));
    return out;
  }

  const connected = new Set(ctx.connections.connected);
  const available = new Set(ctx.connections.available);
  const interests = new Set(ctx.interests);
  const fits = (s: StarterDef) => s.interests.some((i) => interests.has(i));
  const preference = (id: string) => {
    const i = (STARTER_CONNECTORS as readonly string[]).indexOf(id);
    return i < 0 ? STARTER_CONNECTORS.length : i;
  };

  let connect: Starter | null = null;
  const needy = STARTERS.filter((s) => s.needs && !s.role && fits(s));
  for (const s of [...needy, BY_KEY.get("email") as StarterDef]) {
    const needs = s.needs ?? [];
    if (needs.some((n) => connected.has(n))) continue;
    const offered = needs.filter((n) => available.has(n)).sort((a, b) => preference(a) - preference(b));
    const id = offered[0];
    if (!id) continue;
    connect = { ...starter(s), connect: { id, name: connectorById(id)?.name ?? id } };
    break;
  }

  const target = connect ? TARGET - 1 : TARGET;
  const list: Starter[] = [];
  const taken = () => (connect ? [...list, connect] : list);
  const hasReserved = () => list.some((s) => RESERVED_KEYS.has(s.key));
  const add = (s: Starter, avoidRecent: boolean): boolean => {
    if (list.length >= target) return false;
    if (taken().some((t) => t.key === s.key || isNearDuplicate(t.text, s.text))) return false;
    if (avoidRecent && isRecent(s.text)) return false;
    if (s.action === "attach" && list.some((t) => t.action === "attach")) return false;
    // One place stays for research or trip until one of them is in.
    if (list.length === target - 1 && !hasReserved() && !RESERVED_KEYS.has(s.key)) return false;
    list.push(s);
    return true;
  };

  const extras = extra.filter((e) => !e.needs || connected.has(e.needs));
  const withConnection = STARTERS.filter((s) => s.needs && !s.role && fits(s) && s.needs.some((n) => connected.has(n)));
  const ofInterests = seededRotation(
    STARTERS.filter((s) => !s.needs && !s.role && fits(s)),
    ctx.seed,
  );
  let extrasUsed = 0;
  let connectedUsed = 0;
  for (const avoidRecent of [true, false]) {
    for (const e of extras) if (extrasUsed < MAX_EXTRAS && add(omit(e, ["needs"]) as Starter, avoidRecent)) extrasUsed++;
    for (const s of withConnection) if (connectedUsed < MAX_CONNECTED && add(starter(s), avoidRecent)) connectedUsed++;
    for (const s of ofInterests) add(starter(s), avoidRecent);
    for (const s of general) add(starter(s), avoidRecent);
  }
  return connect ? [...list, connect] : list;
}
