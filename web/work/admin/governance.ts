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
