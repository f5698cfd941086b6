// The governance sections' rules, kept pure for the tests and the local service: local day
// bounds for the audit filters, the export kinds and what an export form sends.

// ---- audit filters ----------------------------------------------------------------------------

/** The action groups the audit filter offers, by their message key. */
export const AUDIT_ACTION_GROUPS: readonly { key: string; action: string | null }[] = [
  { key: "all", action: null },
  { key: "approvals", action: "approval.*" },
  { key: "teammates", action: "agent.*" },
  { key: "browser", action: "browser.*" },
  { key: "knowledge", action: "knowledge.*" },
  { key: "members", action: "org.member.*" },
  { key: "policies", action: "policy.*" },
  { key: "exposure", action: "exposure.*" },
  { key: "workflows", action: "workflow.*" },
  { key: "kill", action: "kill.*" },
  { key: "sso", action: "org.sso.*" },
];

/**
 * The first and last millisecond of a picked day ("YYYY-MM-DD") in the user's own time zone, as
 * instants. The day a person picks is theirs: its UTC bounds would miss hours off UTC. Null when
 * the text is not a date.
 */
export function localDayBounds(day: string): { from: string; to: string } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const first = new Date(y, mo, d, 0, 0, 0, 0);
  const last = new Date(y, mo, d, 23, 59, 59, 999);
  if (Number.isNaN(first.getTime()) || first.getDate() !== d) return null;
  return { from: first.toISOString(), to: last.toISOString() };
}

/** The query of the audit filters: unset ones left out. */
export function auditQuery(f: { userId: string; action: string; from: string; to: string }): Record<string, string | number> {
  const q: Record<string, string | number> = { limit: 50 };
  if (f.userId) q.userId = f.userId;
  if (f.action) q.action = f.action;
  const from = f.from ? localDayBounds(f.from) : null;
  const to = f.to ? localDayBounds(f.to) : null;
  if (from) q.from = from.from;
  if (to) q.to = to.to;
  return q;
}

// ---- audit exports ----------------------------------------------------------------------------

export type ExportKind = "s3" | "splunk" | "datadog" | "webhook";
export const EXPORT_KIND_LIST: readonly ExportKind[] = ["s3", "splunk", "datadog", "webhook"];

export interface ExportField {
  name: string;
  required: boolean;
  secret: boolean;
  /** A sample of the field's form. */
  placeholder: string;
  /** At least this many characters. */
  min?: number;
}

export const EXPORT_FIELDS: Readonly<Record<ExportKind, readonly ExportField[]>> = {
  s3: [
    { name: "endpoint", required: true, secret: false, placeholder: "https://s3.us-east-1.amazonaws.com" },
    { name: "bucket", required: true, secret: false, placeholder: "quarn-audit" },
    { name: "region", required: false, secret: false, placeholder: "us-east-1" },
    { name: "prefix", required: false, secret: false, placeholder: "audit/" },
    { name: "accessKeyId", required: true, secret: true, placeholder: "AKIAIOSFODNN7EXAMPLE" },
    { name: "secretAccessKey", required: true, secret: true, placeholder: "wJalrXUtnFEMI/K7MDENG/bPxRfiCY" },
  ],
  splunk: [
    { name: "url", required: true, secret: false, placeholder: "https://splunk.example.com:8088" },
    { name: "token", required: true, secret: true, placeholder: "00000000-0000-0000-0000-000000000000" },
    { name: "index", required: false, secret: false, placeholder: "main" },
  ],
  datadog: [
    { name: "site", required: false, secret: false, placeholder: "datadoghq.com" },
    { name: "apiKey", required: true, secret: true, placeholder: "0123456789abcdef0123456789abcdef" },
  ],
  webhook: [
    { name: "url", required: true, secret: false, placeholder: "https://logs.example.com/quarn" },
    { name: "secret", required: true, secret: true, placeholder: "at least 16 characters", min: 16 },
  ],
};

export type ExportErrors = Record<string, "required" | "tooShort">;

/** The fields to send (filled ones, trimmed) or each field's error. */
export function exportPayload(kind: ExportKind, values: Readonly<Record<string, string>>): { errors: ExportErrors } | { payload: { kind: ExportKind; config: Record<string, string> } } {
  const errors: ExportErrors = {};
  const config: Record<string, string> = {};
  for (const f of EXPORT_FIELDS[kind]) {
    const v = (values[f.name] ?? "").trim();
    if (!v) {
      if (f.required) errors[f.name] = "required";
      continue;
    }
    if (f.min !== undefined && [...v].length < f.min) errors[f.name] = "tooShort";
    config[f.name] = v;
  }
  return Object.keys(errors).length > 0 ? { errors } : { payload: { kind, config } };
}

/** What an export's state reads as. */
export function exportState(status: unknown, lastRunAt: unknown): "sent" | "waiting" | "failing" | "paused" {
  if (status === "failing" || status === "error") return "failing";
  if (status === "active") return typeof lastRunAt === "string" && lastRunAt ? "sent" : "waiting";
  return "paused";
}

// ---- policies ---------------------------------------------------------------------------------

export const MODES = ["manual", "smart", "auto"] as const;
export type Mode = (typeof MODES)[number];
export const isMode = (v: unknown): v is Mode => typeof v === "string" && (MODES as readonly string[]).includes(v);
/** The organisation's mode when it has none of its own. */
export const DEFAULT_ORG_MODE: Mode = "smart";

/** Whether a narrower scope may pick `mode` under the organisation's: never looser (manual < smart < auto). */
export const modeAllowed = (orgMode: Mode, mode: Mode): boolean => MODES.indexOf(mode) <= MODES.indexOf(orgMode);

export type PatternKind = "tool" | "toolAllow" | "domain";
const TOOL = /^[A-Za-z0-9_*.-]+$/;
const TOOL_ALLOW = /^[A-Za-z0-9_*.:-]+$/;
const LABEL = "[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?";
const DOMAIN = new RegExp(`^(?:\\*\\.)?${LABEL}(?:\\.${LABEL})+$`);

/** Whether a typed pattern fits its list: tool patterns (":" only in allow-lists) or a domain with an optional "*." prefix. */
export function patternOk(kind: PatternKind, pattern: string): boolean {
  return (kind === "tool" ? TOOL : kind === "toolAllow" ? TOOL_ALLOW : DOMAIN).test(pattern);
}

/** A list with a typed pattern added: trimmed, domains lower-cased; a duplicate leaves it as it is. */
export function addPattern(kind: PatternKind, list: readonly string[], typed: string): { list: readonly string[] } | { error: PatternKind } | null {
  const p = kind === "domain" ? typed.trim().toLowerCase() : typed.trim();
  if (!p) return null;
  if (!patternOk(kind, p)) return { error: kind };
  return { list: list.includes(p) ? list : [...list, p] };
}

export const TTL_HOURS = [4, 24, 72, 168] as const;

export interface PolicyForm {
  mode: Mode | null;
  deny: readonly string[];
  approve: readonly string[];
  tools: readonly string[];
  maxScore: number | null;
  approvalTtlHours: number | null;
}

export const EMPTY_POLICY: PolicyForm = { mode: null, deny: [], approve: [], tools: [], maxScore: null, approvalTtlHours: null };

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** The form of saved rules; what is missing or malformed is unset. */
export function policyForm(rules: unknown): PolicyForm {
  const r = rules && typeof rules === "object" ? (rules as Record<string, unknown>) : {};
  const score = typeof r.maxScore === "number" && Number.isInteger(r.maxScore) && r.maxScore >= 0 && r.maxScore <= 3 ? r.maxScore : null;
  const ttl = (TTL_HOURS as readonly unknown[]).includes(r.approvalTtlHours) ? (r.approvalTtlHours as number) : null;
  return { mode: isMode(r.mode) ? r.mode : null, deny: strings(r.deny), approve: strings(r.approve), tools: strings(r.tools), maxScore: score, approvalTtlHours: ttl };
}

/** The rules to save: unset fields left out; the allow-list only where the scope has one. */
export function policyRules(form: PolicyForm, withTools: boolean): Record<string, unknown> {
  const rules: Record<string, unknown> = {};
  if (form.mode) rules.mode = form.mode;
  if (form.deny.length) rules.deny = [...form.deny];
  if (form.approve.length) rules.approve = [...form.approve];
  if (withTools && form.tools.length) rules.tools = [...form.tools];
  if (form.maxScore !== null) rules.maxScore = form.maxScore;
  if (form.approvalTtlHours !== null) rules.approvalTtlHours = form.approvalTtlHours;
  return rules;
}

export const sameList = (a: readonly string[], b: readonly string[]): boolean => a.length === b.length && a.every((x, i) => x === b[i]);

// ---- charts -----------------------------------------------------------------------------------

/** The top of a chart's scale: the largest value rounded up to one significant digit; 1 when all are 0. */
export function niceMax(values: readonly number[]): number {
  const max = Math.max(0, ...values.filter((v) => Number.isFinite(v)));
  if (max <= 0) return 1;
  const step = 10 ** Math.floor(Math.log10(max));
  // Rounding guards against 0.30000000000000004-style steps.
  return Number((Math.ceil(Number((max / step).toFixed(9))) * step).toPrecision(12));
}

export const CHART_MARGIN = { left: 34, right: 8, top: 10, bottom: 22 } as const;

/** The index of the day nearest a pointer at `x` across a plot `width` wide holding `count` days. */
export function nearestIndex(x: number, width: number, count: number): number {
  if (count <= 1 || width <= 0) return 0;
  return Math.min(count - 1, Math.max(0, Math.round((x / width) * (count - 1))));
}
