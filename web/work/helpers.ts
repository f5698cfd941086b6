// Helpers the work pages share: which live events are organisation approvals, the join path,
// where a sign-in lands, the titles of approval requests, and audit lines. Records come from the
// service, where teammates write in them: every field is checked before it is read, names are
// looked up in prototype-free tables, and everything is shown as text.

import { isPlainObject } from "../core/guards";
import { safeNextPath } from "../core/client/helpers";
import { kitText, localisedTable, lookUp } from "./i18n";
import { workMoney } from "./format";

type Rec = Record<string, unknown>;

const str = (v: unknown): string => (typeof v === "string" ? v : "");
/** The first of `keys` that holds a non-empty text. */
export const firstText = (rec: Rec, keys: readonly string[]): string => {
  for (const k of keys) {
    const v = rec[k];
    if (typeof v === "string" && v.trim()) return v.trim();
  }
  return "";
};

/** A live event of the organisation's approvals: any kind that starts with "org_approval". */
export const isOrgApprovalEvent = (event: unknown): boolean => isPlainObject(event) && typeof event.kind === "string" && event.kind.startsWith("org_approval");

export const isJoinPath = (path: string): boolean => path.startsWith("/app/work/join");

/** Where a finished sign-in goes: the `next` query made safe, else the app. */
export function afterSignInPath(_mode: string, query: URLSearchParams): string {
  const next = query.get("next");
  return next ? safeNextPath(next) : "/app";
}

/** "snake_case" → "Snake case". */
export function humanise(name: string): string {
  const words = name.replace(/_/g, " ").trim();
  return words ? words[0]!.toUpperCase() + words.slice(1) : "";
}

// ---- approval requests ---------------------------------------------------------------------

const VERBS = localisedTable(
  {
    send: "Send",
    post: "Post",
    reply: "Reply",
    pay_bill: "Pay bill",
    pay: "Pay",
    submit_form: "Submit form",
    create_bill: "Create bill",
    fill: "Fill in",
    update_deal: "Update deal",
    delete: "Delete",
    share_public: "Share publicly",
    continue: "Continue",
  },
  (key, english) => kitText(`data.verb.${key}`, english),
);

const RUN_LABELS = localisedTable(
  { workflow: "Workflow run", task: "Task", chat: "Chat", request: "Request" },
  (key, english) => kitText(`data.runLabel.${key}`, english),
);

/** The amount of a payment in cents: `amountMinor`, else `amount` × 100 rounded; null when none. */
export function amountMinor(rec: Rec): number | null {
  if (typeof rec.amountMinor === "number" && Number.isFinite(rec.amountMinor)) return Math.round(rec.amountMinor);
  if (typeof rec.amount === "number" && Number.isFinite(rec.amount)) return Math.round(rec.amount * 100);
  return null;
}

/** The arguments an approval request carries (its `args`, `input` or the record itself). */
const argsOf = (approval: Rec): Rec => (isPlainObject(approval.args) ? approval.args : isPlainObject(approval.input) ? approval.input : approval);

/** The title of an approval request: "Pay {payee} {amount}", else the tool's verb and target. */
export function approvalTitle(approval: unknown): string {
  if (!isPlainObject(approval)) return VERBS.continue;
  const args = argsOf(approval);
  const tool = str(approval.tool) || str(approval.action);
  const cents = amountMinor(args) ?? amountMinor(approval);
  if (cents !== null) {
    const currency = (firstText(args, ["currency"]) || firstText(approval, ["currency"]) || "USD").toUpperCase();
    const payee = firstText(args, ["payee", "vendor", "merchant", "to"]) || kitText("data.thePayee", "the payee");
    return kitText("data.payTitle", "Pay {payee} {amount}", { payee, amount: workMoney(cents, { currency: /^[A-Z]{3}$/.test(currency) ? currency : "USD" }) });
  }
  const verb = lookUp(VERBS, tool) ?? (tool ? humanise(tool) : VERBS.continue);
  const target = firstText(args, ["channel", "to", "site", "workflow", "vendor"]);
  return target ? kitText("data.toolTarget", "{verb} {target}", { verb, target }) : verb;
}

/** What an approval came from: workflow run, task, chat or request. */
export function approvalSource(approval: unknown): string {
  const kind = isPlainObject(approval) ? (approval.workflowRunId ? "workflow" : approval.taskId ? "task" : approval.chatId || approval.sessionId ? "chat" : "request") : "request";
  return RUN_LABELS[kind as keyof typeof RUN_LABELS];
}

// ---- audit lines ---------------------------------------------------------------------------

const ACTIONS = [
  "org.create", "org.update", "org.invite", "org.invite.accept", "org.invite.revoke", "org.member.update", "org.member.offboard",
  "org.group.create", "org.group.update", "org.group.delete", "org.group.members", "org.domain.add", "org.domain.verify",
  "org.sso.update", "org.sso.delete", "org.scim_token.rotate", "org.scim_token.revoke", "space.create", "space.update",
  "space.members", "knowledge.source.create", "knowledge.source.delete", "knowledge.upload", "knowledge.document.delete",
  "knowledge.search", "knowledge.answer", "knowledge.access_request", "knowledge.access.approve", "knowledge.access.deny",
  "knowledge.answer.verify", "knowledge.memory.delete", "agent.create", "agent.update", "agent.stage", "agent.stage_override",
  "agent.retire", "agent.propose", "agent.proposal.accept", "agent.proposal.reject", "agent.report", "agent.escalation",
  "agent.budget_paused", "delegation.grant", "delegation.revoke", "policy.update", "policy.deny", "policy.approve",
  "policy.propose", "approval.request", "approval.approve", "approval.deny", "approval.expire", "approval.passkey_failed",
  "audit_export.create", "audit_export.delete", "run.tainted", "slack.install", "slack.uninstall", "exposure.fix",
  "exposure.ignore", "exposure.scan",
] as const;

/** The message key of a dotted action: "org.member.update" → "org_member_update". */
export const actionKey = (action: string): string => action.replace(/\./g, "_");

const KNOWN_ACTIONS: ReadonlySet<string> = new Set(ACTIONS.map(actionKey));

/** What an audit event's action says, or "" for an action without a message. */
export function actionText(action: string): string {
  const key = actionKey(action);
  if (!KNOWN_ACTIONS.has(key)) return "";
  return kitText(`data.action.${key}`, humanise(key.replace(/^org_/, "")));
}

export interface People {
  /** The name of a person or agent by id, when known. */
  name(id: string): string | null;
}

/** Who did it: "Quarn AI" for the system, else the person's name, else "a teammate" (agents) or "someone". */
export function auditActor(event: Rec, people: People): string {
  const actor = isPlainObject(event.actor) ? event.actor : { id: event.actorId, kind: event.actorKind };
  const id = str(actor.id);
  const kind = str(actor.kind);
  if (kind === "system" || id === "system") return "Quarn AI";
  const named = id ? people.name(id) : null;
  if (named) return named;
  return kind === "agent" ? kitText("data.audit.aTeammate", "a teammate") : kitText("data.audit.someone", "someone");
}

/** One audit event as a line: who, what, the first detail not already said, and on whose behalf. */
export function auditLine(event: unknown, people: People): string {
  if (!isPlainObject(event)) return "";
  const who = auditActor(event, people);
  const action = str(event.action);
  let what: string;
  if (action.startsWith("kill.")) what = kitText("data.audit.killSwitch", "used the stop switch");
  else if (action.startsWith("tool.") || action.startsWith("browser.")) what = kitText("data.audit.ran", "ran {what}", { what: action.slice(action.indexOf(".") + 1) });
  else what = actionText(action) || humanise(actionKey(action));
  const meta = isPlainObject(event.meta) ? event.meta : {};
  const detail = ["tool", "name", "resource", "url", "kind", "reason"].map((k) => str(meta[k]).trim()).find((d) => d && !what.includes(d)) ?? "";
  const forWhom = isPlainObject(meta.onBehalfOf) ? str(meta.onBehalfOf.name) : str(meta.onBehalfOf);
  if (forWhom) {
    return detail
      ? kitText("data.audit.lineDetailFor", "{who} {what}: {detail}, on behalf of {for}", { who, what, detail, for: forWhom })
      : kitText("data.audit.lineFor", "{who} {what}, on behalf of {for}", { who, what, for: forWhom });
  }
  return detail ? kitText("data.audit.lineDetail", "{who} {what}: {detail}", { who, what, detail }) : kitText("data.audit.line", "{who} {what}", { who, what });
}
