// Helpers for workflow runs shared by the workflow, teammate and admin pages: run steps and the
// error a run reads as, the trigger fields a workflow uses, statuses, trigger and node labels,
// template icons and the colour of a name. Records are checked field by field.

import { isPlainObject } from "../core/guards";
import type { Tone } from "../kit/states";
import { kitText, localisedTable, lookUp } from "./i18n";
import { firstText, humanise } from "./helpers";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);

// ---- statuses and labels --------------------------------------------------------------------

export const RUN_STATUS_TONES: Readonly<Record<string, Tone>> = Object.freeze(
  Object.assign(Object.create(null), { queued: "neutral", running: "accent", waiting: "warning", succeeded: "success", failed: "danger", cancelled: "neutral", refused: "danger" }),
);

export const RUN_STATUS_LABELS = localisedTable(
  { queued: "Queued", running: "Running", waiting: "Waiting", succeeded: "Succeeded", failed: "Failed", cancelled: "Cancelled", refused: "Refused" },
  (key, english) => kitText(`data.run.${key}`, english),
);

export const runStatusTone = (status: unknown): Tone => lookUp(RUN_STATUS_TONES, status) ?? "neutral";
export const runStatusLabel = (status: unknown): string => lookUp(RUN_STATUS_LABELS, status) ?? humanise(str(status));

/** A trigger's label: schedule (with its cron), email, slack (with its event), webhook, event, file, else manual. */
export function triggerLabel(trigger: unknown): string {
  const t = isPlainObject(trigger) ? trigger : {};
  const config = isPlainObject(t.config) ? t.config : t;
  switch (str(t.type) || str(t.kind)) {
    case "schedule":
      return kitText("data.trigger.schedule", "On a schedule ({cron})", { cron: str(config.cron) || "—" });
    case "email":
      return kitText("data.trigger.email", "When an email arrives");
    case "slack":
      return kitText("data.trigger.slack", "On Slack: {event}", { event: str(config.event) || kitText("data.trigger.slackDefaultEvent", "a new message") });
    case "webhook":
      return kitText("data.trigger.webhook", "When its webhook is called");
    case "event":
      return kitText("data.trigger.event", "On {source}: {event}", { source: str(config.source) || "—", event: str(config.event) || "—" });
    case "file":
      return kitText("data.trigger.file", "When a file arrives");
    default:
      return kitText("data.trigger.manual", "By hand");
  }
}

/** The first sentence of a text, cut to 70 characters (67 and "…"). */
function firstSentence(text: string): string {
  const sentence = text.trim().split(/(?<=[.!?])\s/)[0] ?? "";
  const chars = [...sentence];
  return chars.length > 70 ? chars.slice(0, 67).join("") + "…" : sentence;
}

/** A node's label when it has none of its own. */
export function nodeLabel(node: unknown): string {
  if (!isPlainObject(node)) return "";
  if (str(node.label).trim()) return str(node.label).trim();
  const config = isPlainObject(node.config) ? node.config : {};
  const type = str(node.type);
  if (type === "trigger") return triggerLabel(config.trigger ?? config);
  if (str(config.instructions).trim()) return firstSentence(str(config.instructions));
  if (str(config.tool)) return str(config.tool);
  if (type === "fetch" && str(config.source)) return kitText("data.flow.get", "Get {source}", { source: str(config.source) });
  if (type === "approval") return kitText("data.flow.approves", "{approver} approves", { approver: str(config.approver) || "—" });
  if (type === "condition") return kitText("data.flow.if", "If {condition}", { condition: str(config.condition) || "—" });
  if (type === "notify") return kitText("data.flow.notify", "Notify {channel}", { channel: str(config.channel) || "—" });
  return str(node.id).replace(/_/g, " ");
}

/** The icon of a workflow template. */
const TEMPLATE_ICONS: Readonly<Record<string, string>> = Object.freeze(
  Object.assign(Object.create(null), {
    "ask-company": "chat",
    "security-questionnaire": "shield",
    "onboarding-buddy": "sparkle",
    "crm-hygiene": "edit",
    "weekly-status": "receipt",
    "support-copilot": "chat",
    "finance-ap": "bank",
    "meeting-notes": "clock",
    "eng-triage": "terminal",
    "it-access": "key",
  }),
);
export const templateIcon = (template: unknown): string => lookUp(TEMPLATE_ICONS, template) ?? "agent";

export const NAME_COLOURS = ["violet", "sky", "mint", "peach"] as const;
/** A name's colour: a hash of the name (× 31 plus each character code, unsigned, from 7). */
export function nameColour(name: string): (typeof NAME_COLOURS)[number] {
  let h = 7;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return NAME_COLOURS[h % NAME_COLOURS.length]!;
}

// ---- template variables ---------------------------------------------------------------------

const VARIABLE_KEYS = new Set(["if", "show", "set", "from", "rows", "answers", "files", "gaps"]);
const MAX_DEPTH = 10;

/**
 * The trigger fields a workflow's nodes read: "trigger.<field>" (or "<trigger node id>.<field>")
 * inside double-brace placeholders of strings, or anywhere in the values of the keys if, show,
 * set, from, rows, answers, files and gaps. Names starting with "_" are skipped; nesting deeper
 * than 10 levels is not read.
 */
export function templateVariables(nodes: unknown): string[] {
  const list = recs(nodes);
  const triggers = ["trigger", ...list.filter((n) => str(n.type) === "trigger").map((n) => str(n.id)).filter(Boolean)];
  const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const ref = `\\b(?:${triggers.map(escape).join("|")})\\.([A-Za-z_][A-Za-z0-9_]*)`;
  const bare = new RegExp(ref, "g");
  const found = new Set<string>();
  const take = (text: string, anywhere: boolean) => {
    const places = anywhere ? [text] : [...text.matchAll(/\{\{([^{}]*)\}\}/g)].map((m) => m[1] ?? "");
    for (const place of places) for (const m of place.matchAll(bare)) if (m[1] && !m[1].startsWith("_")) found.add(m[1]);
  };
  const walk = (value: unknown, depth: number, anywhere: boolean) => {
    if (depth > MAX_DEPTH) return;
    if (typeof value === "string") take(value, anywhere);
    else if (Array.isArray(value)) for (const v of value) walk(v, depth + 1, anywhere);
    else if (isPlainObject(value)) for (const [k, v] of Object.entries(value)) walk(v, depth + 1, anywhere || VARIABLE_KEYS.has(k));
  };
  for (const node of list) walk(node.config, 1, false);
  return [...found];
}

// ---- run steps and errors -------------------------------------------------------------------

export const STEP_ERRORS = localisedTable(
  {
    start_failed: "Your Quarn couldn't start this step. Try the run again in a few minutes.",
    no_report: "The step finished without reporting a result.",
    no_recipient: "I couldn't tell who to email, because the address was empty. Check that the trigger includes it.",
    empty_message: "The message to send was empty.",
    empty_query: "There was nothing to search for.",
    unknown_space: "This step names a Space that doesn't exist. Check the Space name.",
    busy: "Your Quarn is busy. This step starts as soon as it's free.",
  },
  // These sentences have no catalogue keys of their own: the English texts stand.
  (_key, english) => english,
);

export interface RunStep {
  id: string;
  label: string;
  type: string;
  status: string;
  start: number | null;
  end: number | null;
  durationMs: number | null;
  output: string;
  dryRun: string;
  attempts: number | null;
  idempotencyKey: string;
  cost: number | null;
  screenshot: string;
  error: string;
  fault: string;
  code: string;
  detail: string;
}

/** The text of a step's output: a string, its `summary` or `text`, else JSON (over 280 characters: 277 and "…"). */
export function outputText(output: unknown): string {
  if (output === undefined || output === null) return "";
  if (typeof output === "string") return output;
  if (isPlainObject(output)) {
    const said = firstText(output, ["summary", "text"]);
    if (said) return said;
  }
  let json: string;
  try {
    json = JSON.stringify(output) ?? "";
  } catch {
    return "";
  }
  const chars = [...json];
  return chars.length > 280 ? chars.slice(0, 277).join("") + "…" : json;
}

const millis = (v: unknown): number | null => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  const ms = typeof v === "string" ? Date.parse(v) : Number.NaN;
  return Number.isNaN(ms) ? null : ms;
};

/** The steps of a run, one for each node of the workflow that has a step in the run. */
export function runSteps(workflow: unknown, run: unknown): RunStep[] {
  const nodes = recs(isPlainObject(workflow) ? (isPlainObject(workflow.graph) ? workflow.graph.nodes : workflow.nodes) : null);
  const steps = isPlainObject(run) && isPlainObject(run.steps) ? run.steps : {};
  const out: RunStep[] = [];
  for (const node of nodes) {
    const id = str(node.id);
    const step = Object.hasOwn(steps, id) ? steps[id] : undefined;
    if (!isPlainObject(step)) continue;
    const start = millis(step.startedAt ?? step.start);
    const end = millis(step.finishedAt ?? step.endedAt ?? step.end);
    const code = str(step.code) || str(step.errorCode);
    out.push({
      id,
      label: nodeLabel(node),
      type: str(node.type),
      status: str(step.status),
      start,
      end,
      durationMs: start !== null && end !== null ? end - start : null,
      output: outputText(step.output),
      dryRun: outputText(step.dryRun ?? step.wouldDo),
      attempts: num(step.attempts),
      idempotencyKey: str(step.idemKey) || str(step.idempotencyKey),
      cost: num(step.costCents) ?? num(step.cost),
      screenshot: str(step.evidenceRef) || str(step.screenshot) || str(step.evidence),
      error: lookUp(STEP_ERRORS, code) ?? str(step.error),
      fault: str(step.fault),
      code,
      detail: str(step.detail),
    });
  }
  return out;
}

/** What a failed run reads as: the first failed step with a code, else the run's code, else its error text. */
export function runError(workflow: unknown, run: unknown): string {
  const steps = runSteps(workflow, run);
  const failed = steps.find((s) => s.status === "failed" && s.code && lookUp(STEP_ERRORS, s.code));
  if (failed) return `${failed.label}: ${STEP_ERRORS[failed.code as keyof typeof STEP_ERRORS]}`;
  const r = isPlainObject(run) ? run : {};
  const code = str(r.errorCode) || str(r.code);
  const known = lookUp(STEP_ERRORS, code);
  if (known) {
    const at = steps.find((s) => s.id === str(r.errorStep) || s.code === code);
    return at ? `${at.label}: ${known}` : known;
  }
  return str(r.error);
}
