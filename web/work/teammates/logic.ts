// The teammate pages' rules as pure functions: the checks of a new teammate's fields, the spaces a
// kit picks and what it asks to set up, where a resume goes, the promotion line and a
// delegation's last instant.

import { isPlainObject } from "../../core/guards";
import { lookUp } from "../i18n";
import { SOURCE_PROVIDERS } from "../labels";

type Rec = Record<string, unknown>;
export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
export const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {});

export const STAGES = ["draft", "shadow", "supervised", "autonomous", "paused", "retired"] as const;
export type Stage = (typeof STAGES)[number];
export const LADDER = ["draft", "shadow", "supervised", "autonomous"] as const;
/** Stages a resume may go back to. */
const RESUMABLE: readonly string[] = ["shadow", "supervised", "autonomous"];

export const stageOf = (v: unknown): Stage => ((STAGES as readonly unknown[]).includes(v) ? (v as Stage) : "draft");

export const NAME_MAX = 40;
export const JOB_MIN = 10;
const NAME_CHARS = /^\p{L}[\p{L}\p{N} .'-]*$/u;

/** Which check a name fails: "name" (empty or too long), "nameChars", or null. */
export function nameError(name: string): "name" | "nameChars" | null {
  const n = name.trim();
  if (n === "" || Array.from(n).length > NAME_MAX) return "name";
  return NAME_CHARS.test(n) ? null : "nameChars";
}

export const jobError = (job: string): "job" | null => (Array.from(job.trim()).length >= JOB_MIN ? null : "job");

/** Dollars typed as a number of 0 or more, else null. */
export function dollars(text: string): number | null {
  const t = text.trim();
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

export const toCents = (d: number): number => Math.round(d * 100);

/** "its summary, else the first paragraph of its job". */
export function agentSummary(teammate: Rec): string {
  const summary = str(teammate.summary).trim();
  if (summary) return summary;
  return str(teammate.job).trim().split(/\n\s*\n/)[0]!.trim();
}

export interface SpaceLite {
  id: string;
  kind: string;
  /** The user's role; null when not a member. */
  role: string | null;
}

/**
 * The spaces a kit picks: for each kind it wants, every company space the user is a member of, or
 * the first such space of any other kind.
 */
export function kitSpaces(kinds: readonly string[], spaces: readonly SpaceLite[]): string[] {
  const out: string[] = [];
  const add = (id: string) => void (out.includes(id) || out.push(id));
  for (const kind of kinds) {
    const mine = spaces.filter((s) => s.kind === kind && s.role !== null);
    if (kind === "company") mine.forEach((s) => add(s.id));
    else if (mine[0]) add(mine[0].id);
  }
  return out;
}

/** What a kit asks of the user: the names of the connections it works best with, and its setup steps in order. */
export function kitSetup(kit: Rec | null | undefined): { connections: string[]; steps: string[] } {
  const text = (v: unknown) => (typeof v === "string" ? v : isPlainObject(v) ? str(v.title) || str(v.text) : "").trim();
  const connection = (v: unknown) => {
    const id = isPlainObject(v) ? str(v.provider) || str(v.id) : str(v);
    return (isPlainObject(v) && str(v.name)) || lookUp(SOURCE_PROVIDERS, id) || id;
  };
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  return {
    connections: [...new Set(list(kit?.connections).map(connection).filter(Boolean))],
    steps: list(kit?.steps).map(text).filter(Boolean),
  };
}

export const PAUSED_KEY = "ferolt:work:paused-from:";

/**
 * Where Resume goes: back to the remembered stage (or shadow) when one was remembered or the user
 * may not manage policy; else the kill switch's "back to work", which the service decides.
 */
export function resumeTarget(remembered: string | null, canManagePolicy: boolean): { stage: string } | { kill: true } {
  if (remembered !== null || !canManagePolicy) return { stage: remembered !== null && RESUMABLE.includes(remembered) ? remembered : "shadow" };
  return { kill: true };
}

export type PromotionLine =
  | { key: "rule.draft" | "rule.paused" | "rule.default" }
  | { key: "rule.ready"; rate: number; decided: number }
  | { key: "rule.needsMore"; count: number; rate: number }
  | { key: "rule.needsRate"; rate: number };

/** The line beside the next-stage button. */
export function promotionLine(stage: Stage, scorecard: Rec | undefined): PromotionLine {
  if (stage === "draft") return { key: "rule.draft" };
  if (stage === "paused") return { key: "rule.paused" };
  if (!scorecard || !isPlainObject(scorecard.promotion)) return { key: "rule.default" };
  const p = scorecard.promotion;
  const rate = num(p.rate);
  if (p.eligible === true) return { key: "rule.ready", rate, decided: num(scorecard.proposalsDecided) };
  if (num(p.needed) > 0) return { key: "rule.needsMore", count: num(p.needed), rate };
  return { key: "rule.needsRate", rate };
}

/** The stage after this one on the ladder, or null. */
export function nextStage(stage: Stage): Stage | null {
  const i = (LADDER as readonly string[]).indexOf(stage);
  return i >= 0 && i < LADDER.length - 1 ? LADDER[i + 1]! : null;
}

/** "yyyy-mm-dd" of the local day `days` after `now`. */
export function dateInput(now: Date, days: number): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** Minutes a zone is ahead of UTC at an instant. */
function zoneOffsetMin(zone: string, at: number): number {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", { timeZone: zone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" })
      .formatToParts(at)
      .map((p) => [p.type, Number(p.value)]),
  );
  const wall = Date.UTC(parts.year!, parts.month! - 1, parts.day!, parts.hour!, parts.minute!, parts.second!);
  return Math.round((wall - Math.floor(at / 1000) * 1000) / 60_000);
}

/**
 * The last instant of a day ("yyyy-mm-dd") in a zone (the computer's own by default): 23:59:59
 * there, as an ISO instant; null when not a date.
 */
export function endOfLocalDay(day: string, zone = Intl.DateTimeFormat().resolvedOptions().timeZone): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const wall = Date.UTC(y, mo, d, 23, 59, 59);
  if (new Date(wall).getUTCDate() !== d) return null;
  // The zone's offset at the guess, then again at the answer: a change that day moves it.
  let at = wall - zoneOffsetMin(zone, wall) * 60_000;
  at = wall - zoneOffsetMin(zone, at) * 60_000;
  return new Date(at).toISOString();
}

/** The first tab: spaces when it has none and the user may set them, proposals in shadow or when some wait, else tasks. */
export function firstTab(agent: Rec, myId: string, managesAgents: boolean, waiting: number): Tab {
  const none = agent.spacesNone === true || !Array.isArray(agent.spaceIds) || agent.spaceIds.length === 0;
  if (none && (str(agent.ownerId) === myId || managesAgents)) return "spaces";
  if (agent.stage === "shadow" || waiting > 0) return "proposals";
  return "tasks";
}

export const TABS = ["proposals", "tasks", "scorecard", "spaces", "budget", "delegations", "digest"] as const;
export type Tab = (typeof TABS)[number];

/** A delegation is active when neither revoked nor past its end. */
export const activeDelegation = (d: Rec, now: number): boolean => !str(d.revokedAt) && Date.parse(str(d.expiresAt)) > now;

/** Comma-separated words, trimmed, without empties. */
export const commaList = (text: string): string[] =>
  text
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean);
