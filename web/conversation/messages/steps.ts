// What the rows say about the agent's steps: labels, the lines of tool groups and their
// summaries, the short reasons a step failed, and what a command step shows. Pure functions; the
// components pass a translator of "app.messages" and the user's locale.

import type { MessageParams } from "../../core/i18n";
import type { ApprovalCard, ChatMessage, PlanItem, ToolCall } from "../chat-model";
import { planItems } from "../chat-model";
import { browserFrames, describeToolCall, host, isBrowserTool, parseBrowserTool, stepSummary, stripConnectorPrefix, terminalResult, type ToolDescription } from "../tools";
import { formatDuration } from "../helpers";
import { cutChars, withinChars } from "../../core/schemas/text";

export type T = (key: string, params?: MessageParams) => string;

const objectOf = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const str = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);

/** The call's category is the terminal's. */
export const isTerminalCall = (call: Pick<ToolCall, "name" | "args" | "preview">): boolean =>
  describeToolCall(call.name, call.args, call.preview).category === "terminal";

const describe = (call: ToolCall): ToolDescription => stepSummary(call.name, call.args, call.preview);

// A target that only repeats the call: a name and empty (or elided) brackets.
const BARE_CALL = /^[\p{L}\p{N}_.]+\((?:|…|\.\.\.)\)$/u;

const PAY_OK = new Set(["authorised", "authorized", "approved", "captured", "succeeded", "paid"]);
const PAY_NO = new Set(["declined", "denied", "rejected", "canceled", "cancelled", "expired", "failed"]);
const PAY_ASK = new Set(["proposed", "requires_action", "pending"]);

function paymentLabel(call: ToolCall, t: T, locale: string): { label: string; target?: string } | null {
  const r = objectOf(call.result?.json);
  const status = str(r?.status)?.toLowerCase();
  if (!r || !status) return null;
  const key = PAY_OK.has(status) ? "payApproved" : PAY_NO.has(status) ? "payDeclined" : PAY_ASK.has(status) ? "payAsked" : null;
  if (!key) return null;
  const parts: string[] = [];
  const merchant = str(r.merchant) ?? str(objectOf(r.merchant)?.name);
  if (merchant) parts.push(merchant);
  const amount = typeof r.amount === "number" ? r.amount : null;
  const currency = str(r.currency);
  if (amount !== null) {
    if (currency && /^[A-Za-z]{3}$/.test(currency)) {
      try {
        parts.push(new Intl.NumberFormat(locale, { style: "currency", currency: currency.toUpperCase() }).format(amount));
      } catch {
        parts.push(`${amount} ${currency}`);
      }
    } else parts.push(currency ? `${amount} ${currency}` : String(amount));
  }
  return parts.length ? { label: t(key), target: parts.join(" · ") } : { label: t(key) };
}

/** A step's label and target for its phase. */
export function stepLabel(call: ToolCall, phase: "running" | "done", t: T, locale = "en"): { label: string; target?: string } {
  const d = describe(call);
  if (phase === "done" && call.name === "request_payment" && call.status !== "failed") {
    const pay = paymentLabel(call, t, locale);
    if (pay) return pay;
  }
  let label = phase === "running" ? d.running : call.status === "failed" && d.failed ? d.failed : d.done;
  if (call.name === "share_file" && objectOf(call.result?.json)?.link_error) label = t("sharedPrivately");
  const target = d.target && !BARE_CALL.test(d.target.trim()) ? d.target : undefined;
  return target ? { label, target } : { label };
}

// ---- groups --------------------------------------------------------------------------------

const commandForm = (s: string) => s.replace(/\s+/g, " ").trim();

/** The command a call runs: `command`, else `cmd`, else its preview unless that is elided. */
export function commandOf(call: ToolCall): string | null {
  const a = call.args ?? {};
  const c = str(a.command) ?? str(a.cmd);
  if (c) return c;
  if (call.preview && !/\((?:…|\.\.\.)\)\s*$/.test(call.preview)) return call.preview;
  return null;
}

/** The calls of a segment that show as steps: not quiet, not folded into a pending card of the same command. */
export function groupCalls(calls: readonly ToolCall[], cards: readonly ApprovalCard[] = []): ToolCall[] {
  const pending = new Set(cards.filter((c) => c.state === "pending" || c.state === "sending").map((c) => commandForm(c.command)));
  return calls.filter((call) => {
    if (describeToolCall(call.name, call.args, call.preview).quiet) return false;
    if (call.status === "running" && pending.size > 0) {
      const cmd = commandOf(call);
      if (cmd && pending.has(commandForm(cmd))) return false;
    }
    return true;
  });
}

/** First start to last end; a running call counts up to now. */
export function spanOf(calls: readonly ToolCall[], now: number): number | null {
  const starts = calls.map((c) => c.startedAt).filter((v): v is number => v !== null);
  if (!starts.length) return null;
  const ends = calls.map((c) => (c.status === "running" ? now : c.endedAt)).filter((v): v is number => v !== null);
  if (!ends.length) return null;
  return Math.max(0, Math.max(...ends) - Math.min(...starts));
}

const PAGE_LOOKS = new Set(["snapshot", "read", "screenshot", "vision", "scroll", "wait", "images"]);

/** Joins up to three labels as a list of the locale; more end in "…". */
export function listOf(items: string[], locale: string): string {
  const lower = (s: string, i: number) => (i > 0 && /^\p{Lu}\p{Ll}/u.test(s) ? s[0]!.toLowerCase() + s.slice(1) : s);
  const shown = items.slice(0, 3).map(lower);
  let out: string;
  try {
    out = new Intl.ListFormat(locale, { style: "long", type: "conjunction" }).format(shown);
  } catch {
    out = shown.join(", ");
  }
  out = out.replace(/, and /g, " and ");
  return items.length > 3 ? `${shown.join(", ")}…` : out;
}

/** The summary of a finished group: its commands, then its distinct kinds of step. */
export function stepKinds(calls: readonly ToolCall[], t: T, locale = "en"): string {
  const commands = calls.filter(isTerminalCall).length;
  const parts: string[] = [];
  if (commands > 0) parts.push(t("ranCommands", { count: commands }));
  const labels: { label: string; targets: string[]; uses: number }[] = [];
  for (const call of calls) {
    if (isTerminalCall(call)) continue;
    const { label, target } = stepLabel(call, "done", t, locale);
    const clean = label.replace(/…$/, "");
    const found = labels.find((l) => l.label === clean);
    if (found) found.uses++;
    else labels.push({ label: clean, targets: target ? [target] : [], uses: 1 });
  }
  for (const l of labels) {
    const target = l.targets[0];
    parts.push(l.uses === 1 && !/\s/.test(l.label) && target && withinChars(target, 48) ? `${l.label} ${target}` : l.label);
  }
  if (!parts.length) return t("steps", { count: calls.length });
  return listOf(parts, locale);
}

const HAYSTACK_MAX = 8000;

/** All of a failed call's texts, for recognising why it failed. */
function failureHaystack(call: ToolCall): string {
  const out = terminalResult(call.result ?? null);
  const pieces = [toolErrorText(call) ?? "", call.error ?? "", call.result?.text ?? "", out?.stderr ?? "", out?.stdout ?? ""];
  try {
    if (call.result?.json !== undefined) pieces.push(JSON.stringify(call.result.json));
  } catch {
    // Not serialisable: left out.
  }
  return cutChars(pieces.map((p) => cutChars(p, HAYSTACK_MAX)).join("\n"), HAYSTACK_MAX);
}

const REASONS: readonly [string, RegExp][] = [
  ["browserStart", /(browser|chrom\w*)[^\n]{0,40}(could not|couldn't|failed to|unable to)[^\n]{0,20}(start|launch)|(could not|failed to|unable to) (start|launch)[^\n]{0,20}browser|executable_path|chrome-headless-shell/i],
  [
    "notInstalled",
    /command not found|No module named|ModuleNotFoundError|executable file not found|is not recognized as an internal|: not found|cannot find module|exit (code|status) 127\b|"exit_code":\s*127\b/i,
  ],
  [
    "unreachable",
    /could not resolve host|host not resolved|name not resolved|ENOTFOUND|getaddrinfo|ERR_NAME_NOT_RESOLVED|unreachable|curl: \((6|7|35|51|60)\)|certificate|\bSSL\b|\bTLS\b/i,
  ],
  ["tooLong", /timed out|time[d ]?out|ETIMEDOUT|curl: \(28\)/i],
];

/** A short reason a step failed, or null. */
export function stepFailureReason(call: ToolCall, t: T): string | null {
  const hay = failureHaystack(call);
  for (const [key, re] of REASONS) if (re.test(hay)) return t(`reason.${key}`);
  const text = toolErrorText(call);
  if (text && withinChars(text, 90) && !/[\\/]|\w\(|[A-Za-z0-9]_[A-Za-z0-9]|at line|Traceback|Exception|[{[]/.test(text)) return text;
  return null;
}

const ERROR_PART_MAX = 1000;

/** The error text of a failed call, whitespace collapsed and cut to 160 characters. */
export function toolErrorText(call: ToolCall): string | null {
  const json = objectOf(call.result?.json);
  const inner = objectOf(json?.result);
  const err =
    objectOf(json?.error) ?? objectOf(inner?.refusal) ?? objectOf(json?.refusal) ?? (inner && inner.ok === false ? inner : null) ?? (json && json.ok === false ? json : null);
  const parts: string[] = [];
  if (err) {
    const code = str(err.code);
    const message = str(err.message) ?? str(err.hint) ?? str(json?.hint) ?? str(call.error);
    if (code) parts.push(code);
    if (message) parts.push(message);
  }
  if (!parts.length) {
    const typed = typeof json?.error === "string" ? json.error : null;
    const fallback = str(call.error) ?? str(typed) ?? str(call.result?.text);
    if (fallback) parts.push(fallback.replace(/^\s*Error:\s*/i, ""));
  }
  if (!parts.length) return null;
  // Each part cut first: an error may be a whole log.
  const text = parts.map((p) => cutChars(p, ERROR_PART_MAX)).join(": ").replace(/\s+/g, " ").trim();
  return withinChars(text, 160) ? text : `${cutChars(text, 157)}...`;
}

export interface GroupLine {
  text: string;
  /** Extra parts after " · ". */
  extras: string[];
  running: boolean;
}

/** The line a group of steps shows. */
export function groupLine(calls: readonly ToolCall[], allCalls: readonly ToolCall[], now: number, t: T, locale = "en"): GroupLine {
  const running = calls.find((c) => c.status === "running");
  const extras: string[] = [];
  let text: string;
  if (running) {
    const { label, target } = stepLabel(running, "running", t, locale);
    let where = target;
    if (!where && parseBrowserTool(running.name, running.args)) {
      where = browserFrames(allCalls).find((f) => f.callId === (running.callId ?? running.id))?.target ?? undefined;
    }
    text = `${label.replace(/…$/, "")}${where ? ` ${where}` : ""}…`;
    if (calls.length >= 2) extras.push(t("stepCount", { count: calls.length }));
  } else if (calls.length === 1) {
    const call = calls[0]!;
    const { label, target } = stepLabel(call, "done", t, locale);
    let where = target;
    const step = parseBrowserTool(call.name, call.args);
    if (!where && step && PAGE_LOOKS.has(step.kind)) {
      const url = browserFrames(allCalls).find((f) => f.callId === (call.callId ?? call.id))?.url;
      if (url) where = host(url);
    }
    text = where ? `${label} ${where}` : label;
    if (call.status === "failed" && !call.stopped) {
      const reason = stepFailureReason(call, t);
      if (reason) extras.push(reason);
    }
  } else text = stepKinds(calls, t, locale);
  const failed = calls.filter((c) => c.status === "failed" && !c.stopped).length;
  const stopped = calls.filter((c) => c.stopped).length;
  if (calls.length > 1 && failed > 0 && failed < calls.length) extras.push(t("failedCount", { count: failed }));
  if (stopped > 0 && stopped === calls.length) extras.push(t("stopped"));
  const span = spanOf(calls, now);
  if (span !== null) extras.push(formatDuration(span));
  return { text, extras, running: running !== undefined };
}

// ---- commands --------------------------------------------------------------------------------

export type CommandState = "ran" | "failed" | "denied" | "stopped";

export function commandState(call: ToolCall, card?: ApprovalCard): CommandState {
  if (card?.state === "denied") return "denied";
  if (call.stopped) return "stopped";
  const exit = terminalResult(call.result ?? null)?.exitCode;
  if (call.status === "failed" || (typeof exit === "number" && exit !== 0)) return "failed";
  return "ran";
}

/** The first non-blank line of the command, cut to 90 characters, " …" when cut or followed by more. */
export function commandLine(call: ToolCall): string {
  const cmd = commandOf(call) ?? "";
  const lines = cmd.split("\n");
  const first = lines.findIndex((l) => l.trim() !== "");
  if (first < 0) return "";
  const line = lines[first]!.trim();
  const more = lines.slice(first + 1).some((l) => l.trim() !== "");
  return !withinChars(line, 90) ? `${cutChars(line, 90)} …` : more ? `${line} …` : line;
}

/** A leading home folder shown as "~". */
export function shortFolder(cwd: string): string {
  return cwd.replace(/^(\/Users\/|\/home\/)[^/]+/, "~").replace(/^[A-Za-z]:\\Users\\[^\\]+/, "~");
}

/** A not-started mark: the whole output is "[Tool call not started: …]". */
export const isNotStartedMark = (s: string): boolean => /^\s*\[Tool call not started:[^\n]*\]\s*$/.test(s);

const DENIED = /denied|blocked|not approved|declined/i;

export type Badge = { kind: "waiting"; text: string } | { kind: "running" | "stopped" | "denied" } | { kind: "exit"; code: number };

/** The badge of a terminal card. */
export function terminalBadge(call: ToolCall, card: ApprovalCard | undefined, waiting: string | null): Badge {
  if (call.status === "running") return waiting ? { kind: "waiting", text: waiting } : { kind: "running" };
  if (call.stopped) return { kind: "stopped" };
  const out = terminalResult(call.result ?? null);
  const noOutput = !out || (out.stdout.trim() === "" && out.stderr.trim() === "");
  const err = call.error ?? toolErrorText(call) ?? "";
  if (card?.state === "denied" || out?.exitCode === -1 || (call.status === "failed" && noOutput && DENIED.test(err))) return { kind: "denied" };
  if (typeof out?.exitCode === "number") return { kind: "exit", code: out.exitCode };
  return { kind: "exit", code: call.status === "failed" ? 1 : 0 };
}

// ---- plan ------------------------------------------------------------------------------------

/** The row's plan: its own, else the list of its last to-do call; in-progress items settle with the row. */
export function planOf(row: ChatMessage): PlanItem[] {
  let items = row.plan ?? [];
  if (!items.length) {
    const last = [...row.tools].reverse().find((c) => c.name === "todo" || c.name === "todo_list");
    if (last) items = planItems(last.args?.todos ?? last.args?.items ?? objectOf(last.result?.json)?.todos);
  }
  if (row.status === "streaming") return items;
  const settled = row.status === "done" ? "completed" : "pending";
  return items.map((i) => (i.status === "in_progress" ? { ...i, status: settled } : i));
}

/** The approval result line of a card once answered, or null. */
export function approvalResult(card: ApprovalCard, t: T, elsewhere = false): string | null {
  switch (card.state) {
    case "approved":
      return card.scope === "session" ? t("result.session") : t("result.once");
    case "always":
      return t("result.always");
    case "auto":
      return card.scope === "auto" ? t("result.autoFromNow") : t("result.auto");
    case "denied":
      return t("result.denied");
    case "expired":
      return elsewhere ? t("result.elsewhere") : t("result.expired");
    case "timer":
      return t("result.timer", { seconds: card.timerAfter ?? 20 });
    default:
      return null;
  }
}

const isComputerCall = (c: ToolCall) => stripConnectorPrefix(c.name) === "computer_use";

/** The steps of a group that open the live screens: the turn's latest browser step, and its latest computer step. */
export function watchableSteps(calls: readonly ToolCall[], allCalls: readonly ToolCall[]): { call: ToolCall; kind: "browser" | "computer" }[] {
  const browser = allCalls.findLast((c) => isBrowserTool(c.name));
  const computer = calls.findLast(isComputerCall);
  return [
    ...(browser && calls.includes(browser) ? [{ call: browser, kind: "browser" as const }] : []),
    ...(computer ? [{ call: computer, kind: "computer" as const }] : []),
  ];
}
