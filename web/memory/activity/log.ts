// The account's log as readable lines: each audit entry read leniently, named in words, its
// device and other names cleaned of characters that hide or reorder text, and a run of the
// instance waking and sleeping folded into one line. The devices page reads the log the same way.

import L from "../../locales/en/app/activity.json";
import { isPlainObject } from "../../core/guards";
import { toMillis } from "../../core/format";
import { formatMessage, type MessageParams } from "../../core/i18n/format";

export const AREAS = ["payments", "logins", "connections", "devices", "signins", "quarn", "other"] as const;
export type Area = (typeof AREAS)[number];
/** The English names of the areas; the page shows them from its catalogue. */
export const AREA_LABELS: Readonly<Record<Area, string>> = {
  payments: L.areas.payments,
  logins: L.areas.logins,
  connections: L.areas.connections,
  devices: L.areas.devices,
  signins: L.areas.signins,
  quarn: L.areas.quarn,
  other: L.areas.other,
};

export type Churn = "wake" | "sleep" | "runner";
export type LogKey = keyof typeof L.log;
/** A line's words: the page passes its translator, tests and other readers get English. */
export type Say = (key: LogKey, params?: MessageParams) => string;
export const english: Say = (key, params) => formatMessage("en", L.log[key], params);

export interface AccountLine {
  key: string;
  at: number;
  area: Area;
  text: string;
  sub: string[];
  flag?: "this" | "new";
  /** Offer to sign the device out: a sign-in from a new device that still is. */
  checkDevices?: boolean;
  /** Done by the assistant or its instance. */
  byQuarn: boolean;
  churn?: Churn;
  /** How many lines this one stands for, when a run of them was folded. */
  collapsed?: number;
}

type Json = Record<string, unknown>;

const FUTURE_MS = 60_000;
const NAME_MAX = 80;
const IP_MAX = 64;
// Control characters, zero-width marks and direction overrides: they hide or reorder a name.
// eslint-disable-next-line no-control-regex -- matching control characters is the point
const HIDDEN = /[\u0000-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/u;
const HIDDEN_ALL = new RegExp(HIDDEN.source, "gu");
const HEX_ID = /^[0-9a-f-]{16,}$/i;
const QUARN_ACTOR = /agent|ambrel|quarn|instance/i;

export const hasHiddenControlChars = (text: string): boolean => HIDDEN.test(text);

/** A name as shown: without hidden characters, trimmed, at most 80 characters. */
export function cleanName(value: unknown, max = NAME_MAX): string {
  if (typeof value !== "string") return "";
  return [...value.replace(HIDDEN_ALL, "").trim()].slice(0, max).join("").trim();
}

/** Milliseconds of a time: numbers below 10^12 are seconds, texts are dates, the rest 0. */
export const timeOf = (time: unknown): number => (typeof time === "number" || typeof time === "string" ? (toMillis(time) ?? 0) : 0);

export function startOfDay(time: unknown): number {
  const d = new Date(time instanceof Date ? time.getTime() : timeOf(time));
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** The local date, "YYYY-MM-DD". */
export function dateKey(time: unknown): string {
  const d = new Date(timeOf(time));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

const METHODS: Readonly<Record<string, LogKey>> = {
  password: "withPassword",
  password_signup: "withPassword",
  magic_link: "withCode",
  google: "withGoogle",
  sso_oidc: "withWork",
  sso_saml: "withWork",
};

const WAKE_WORDS = new Set(["running", "awake", "ready"]);
const SLEEP_WORDS = new Set(["sleep", "stopped", "idle", "paused"]);
const wordsOf = (action: string) => action.toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);
const wakes = (words: string[], instance: boolean) => words.some((w) => w.startsWith("wake") || (instance && WAKE_WORDS.has(w)));
const sleeps = (words: string[], instance: boolean) => words.some((w) => w.startsWith("sleep") || (instance && SLEEP_WORDS.has(w)));

function areaByPrefix(action: string): Area {
  const a = action.toLowerCase();
  if (a.startsWith("payment") || a.startsWith("mandate")) return "payments";
  if (a.startsWith("vault") || a.startsWith("credential")) return "logins";
  if (a.startsWith("connection")) return "connections";
  if (a.startsWith("device") || a.startsWith("node") || a.startsWith("browser")) return "devices";
  if (a.startsWith("instance") || a.startsWith("provision")) return "quarn";
  if (a.startsWith("auth")) return "signins";
  return "other";
}

/** An action the log has no words for, in words of its own name. */
function actionWords(action: string, say: Say): string {
  const kept = action.includes(" ") || action.includes("@") ? action : action.replace(/[._=]/g, " ");
  const text = cleanName(kept.replace(/\s+/g, " "), 200);
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : say("fallback");
}

interface Words {
  area: Area;
  text: string;
  sub?: string[];
}

/** The words of one entry. */
function describe(e: Json, say: Say): Words & Pick<AccountLine, "flag" | "checkDevices"> {
  const action = e.action as string;
  const meta = isPlainObject(e.meta) ? e.meta : {};
  const device = isPlainObject(e.device) ? e.device : {};
  const by = isPlainObject(e.by) ? e.by : {};
  const deviceName = cleanName(device.name);
  const named = (key: LogKey, bare: LogKey, name: string, param = "device") => (name ? say(key, { [param]: name }) : say(bare));
  const rawTarget = cleanName(e.target);
  const target = rawTarget && !HEX_ID.test(rawTarget) ? rawTarget : "";
  const t = target || say("anApp");
  const forTarget = target ? say("forTarget", { target }) : "";

  switch (action) {
    case "auth.login": {
      const sub: string[] = [];
      const method = METHODS[typeof meta.method === "string" ? meta.method : ""];
      if (method) sub.push(say(method));
      const signedOut = device.signedOut === true;
      if (signedOut) sub.push(say("signedOutSince"));
      const out: ReturnType<typeof describe> = { area: "signins", text: named("signedInOn", "signedIn", deviceName), sub };
      if (device.current === true) out.flag = "this";
      else if (meta.newDevice === true) {
        out.flag = "new";
        if (!signedOut) out.checkDevices = true;
      }
      return out;
    }
    case "user.signup":
      return { area: "signins", text: say("createdAccount") };
    case "auth.logout":
      return { area: "signins", text: named("signedOutOn", "signedOut", deviceName) };
    case "device.revoke": {
      const safety = meta.reason === "refresh_token_reuse";
      const text = safety ? named("revokedSafe", "revokedSafeAny", deviceName) : named("revoked", "revokedAny", deviceName);
      const byName = cleanName(by.name);
      const sub = by.current === true ? [say("fromThis")] : byName ? [say("fromDevice", { device: byName })] : [];
      return { area: "devices", text, sub };
    }
    case "device.rename":
      return { area: "devices", text: named("renamed", "renamedAny", cleanName(meta.name), "name") };
    case "node.pair":
    case "browser.pair": {
      const name = cleanName(meta.name) || target;
      const ip = cleanName(meta.requesterIp, IP_MAX);
      const text = action === "node.pair" ? named("pairedComputer", "pairedComputerAny", name, "name") : named("pairedBrowser", "pairedBrowserAny", name, "name");
      return { area: "devices", text, sub: ip ? [say("requestedFrom", { ip })] : [] };
    }
    case "runner.device":
      return { area: "quarn", text: named("movedTo", "movedToComputer", deviceName) };
    case "runner.cloud":
      return { area: "quarn", text: say("movedToCloud") };
    case "settings.update":
      return { area: "other", text: say("settings") };
    case "device.push_token":
      return { area: "devices", text: named("pushToken", "pushTokenAny", deviceName) };
  }

  const words = wordsOf(action);
  const instance = action.toLowerCase().startsWith("instance");
  if (action === "connection.connect") return { area: "connections", text: say("connected", { t }) };
  if (action === "connection.disconnect") return { area: "connections", text: say("disconnected", { t }) };
  if (action === "credential_request.create") return { area: "logins", text: say("credentialAsked", { for: forTarget }) };
  if (action === "credential_request.fulfil") return { area: "logins", text: say("credentialGiven", { for: forTarget }) };
  if (action === "credential_request.decline") return { area: "logins", text: say("credentialDeclined", { for: forTarget }) };
  if (action.startsWith("vault.")) return { area: "logins", text: say("vault") };
  if (action.startsWith("payment.")) return { area: "payments", text: say("payment") };
  if (action.startsWith("node.")) return { area: "devices", text: say("computer") };
  if (action.startsWith("auth.")) return { area: "signins", text: say("signin") };
  if (/provision/i.test(action)) return { area: "quarn", text: say("provisioned") };
  if (wakes(words, instance)) return { area: "quarn", text: say("woke") };
  if (sleeps(words, instance)) return { area: "quarn", text: say("slept") };
  if (instance) return { area: "quarn", text: say("changedState") };
  return { area: areaByPrefix(action), text: actionWords(action, say) };
}

function churnOf(action: string, area: Area): Churn | undefined {
  if (action.startsWith("runner.")) return "runner";
  if (area !== "quarn") return undefined;
  const words = wordsOf(action);
  const instance = action.toLowerCase().includes("instance");
  if (!instance && !wakes(words, false) && !sleeps(words, false)) return undefined;
  if (sleeps(words, true)) return "sleep";
  if (wakes(words, true)) return "wake";
  return "runner";
}

/** Folds each run of two or more churn lines of one day that holds a wake or a sleep. */
function foldChurn(lines: AccountLine[], say: Say): AccountLine[] {
  const out: AccountLine[] = [];
  for (let i = 0; i < lines.length; ) {
    const first = lines[i]!;
    let j = i;
    if (first.churn) {
      const day = startOfDay(first.at);
      while (j + 1 < lines.length && lines[j + 1]!.churn && startOfDay(lines[j + 1]!.at) === day) j++;
    }
    const run = lines.slice(i, j + 1);
    const woke = run.filter((l) => l.churn === "wake").length;
    const slept = run.filter((l) => l.churn === "sleep").length;
    if (run.length >= 2 && woke + slept > 0) {
      const count = Math.max(woke, slept);
      out.push({ key: first.key, at: first.at, area: "quarn", text: say("wokeAndSlept", { count }), sub: [], byQuarn: run.some((l) => l.byQuarn), churn: first.churn!, collapsed: run.length });
    } else out.push(...run);
    i = j + 1;
  }
  return out;
}

/** The audit entries as lines, newest first: unreadable, old and future entries left out. */
export function readAuditLog(entries: unknown, now: number, since = 0, say: Say = english): AccountLine[] {
  const list = Array.isArray(entries) ? entries : isPlainObject(entries) && Array.isArray(entries.entries) ? entries.entries : [];
  const lines: AccountLine[] = [];
  list.forEach((e: unknown, index) => {
    if (!isPlainObject(e) || typeof e.action !== "string") return;
    if (typeof e.at !== "string" && typeof e.at !== "number") return;
    const at = timeOf(e.at);
    if (!Number.isFinite(at) || at <= 0 || at < since || at > now + FUTURE_MS) return;
    const words = describe(e, say);
    const line: AccountLine = {
      key: typeof e.id === "string" && e.id !== "" ? e.id : `${at}:${index}`,
      at,
      area: words.area,
      text: words.text,
      sub: words.sub ?? [],
      byQuarn: typeof e.actor === "string" && QUARN_ACTOR.test(e.actor),
    };
    if (words.flag) line.flag = words.flag;
    if (words.checkDevices) line.checkDevices = true;
    const churn = churnOf(e.action, words.area);
    if (churn) line.churn = churn;
    lines.push(line);
  });
  lines.sort((a, b) => b.at - a.at);
  return foldChurn(lines, say);
}

export interface Day<T> {
  /** Start of the day, local time. */
  day: number;
  lines: T[];
}

/** Lines grouped by their local day, newest day first, each keeping its lines' order. */
export function groupByDay<T extends { at: number }>(lines: readonly T[]): Day<T>[] {
  const days = new Map<number, T[]>();
  for (const line of lines) {
    const day = startOfDay(line.at);
    const list = days.get(day);
    if (list) list.push(line);
    else days.set(day, [line]);
  }
  return [...days].sort((a, b) => b[0] - a[0]).map(([day, list]) => ({ day, lines: list }));
}
