// The "quarn-ui/1" card format that the agent writes with the `ui_show` and `ui_update` tools.

export const CARD_SCHEMA = "quarn-ui/1";
export const CARD_TOOLS = { show: "ui_show", update: "ui_update" } as const;

export const CARD_GLYPHS = [
  "globe", "terminal", "code", "file", "file-edit", "search", "send", "mail", "calendar", "card", "image",
  "laptop", "list", "sparkle", "clock", "home", "github", "download", "wrench", "chat", "eye",
] as const;
export const CARD_TONES = ["neutral", "working", "success", "warning", "danger"] as const;
export const ITEM_TONES = ["neutral", "success", "warning", "danger"] as const;
export const ACTION_STYLES = ["primary", "secondary", "destructive"] as const;

export const CARD_NODE_TYPES = [
  "section", "row", "divider", "text", "keyvalue", "list", "table", "image", "graph", "progress", "timeline",
  "choice", "compare", "form", "buttons", "diff", "commit_graph", "stat", "meter", "price_breakdown", "tabs",
  "accordion", "columns", "grid", "callout", "quote", "code", "link", "gallery", "media", "avatar_list",
  "steps_guide", "checklist", "calendar_slots",
] as const;
export type CardNodeType = (typeof CARD_NODE_TYPES)[number];

// Nodes that send a value back and so need an id.
export const VALUE_NODE_TYPES: readonly CardNodeType[] = ["choice", "compare", "form", "diff", "checklist", "calendar_slots"];
export const CONTAINER_NODE_TYPES: readonly CardNodeType[] = ["section", "tabs", "accordion", "columns"];

export const FORM_FIELD_KINDS = [
  "text", "longtext", "number", "date", "time", "datetime", "toggle", "select", "slider", "rating", "stepper",
  "segmented", "multiselect",
] as const;

export const CARD_LIMITS = {
  bytes: 32768,
  nodes: 200,
  depth: 4,
  title: 120,
  short: 80,
  block: 2000,
  summary: 240,
  id: 40,
  listItems: 50,
  tableColumns: 6,
  tableRows: 50,
  cell: 200,
  actions: 4,
  issues: 20,
} as const;

export const ID_RE = /^[A-Za-z0-9_.:-]{1,40}$/;
export const RESERVED_ID = "$card";

export interface CardAction {
  id: string;
  label: string;
  style?: (typeof ACTION_STYLES)[number];
  disabled?: boolean;
  hold?: boolean;
  consent?: string;
}

export interface CardNode {
  type: string;
  id?: string;
  [k: string]: unknown;
}

export interface CardSpec {
  schema: string;
  title: string;
  subtitle?: string;
  glyph?: string;
  state?: string;
  tone?: string;
  summary: string;
  done?: boolean;
  body: CardNode[];
  actions?: CardAction[];
  [k: string]: unknown;
}

export interface CardIssue {
  code:
    | "bad_schema"
    | "too_big"
    | "bad_value"
    | "duplicate_id"
    | "unknown_type"
    | "too_many"
    | "too_many_nodes"
    | "too_deep"
    | "text_too_long"
    | "bad_url"
    | "bad_ref"
    | "missing_summary"
    | "destructive_needs_hold"
    | "multiple_primary"
    | "use_prebuilt";
  path: string;
  message: string;
}

export interface CardRecord {
  cardId: string;
  version: number;
  spec: CardSpec;
  callId: string;
  updates: string[];
}

const FILE_REF_RE = /^quarn-file:[A-Za-z0-9_./-]{1,200}$/;

// Secure web addresses without credentials, or a platform file reference.
export function isCardAddress(v: unknown, httpsOnly = false): boolean {
  if (typeof v !== "string") return false;
  if (!httpsOnly && FILE_REF_RE.test(v)) return !v.includes("..");
  if (v.length > 2048 || !v.startsWith("https://")) return false;
  try {
    const u = new URL(v);
    return u.protocol === "https:" && u.username === "" && u.password === "" && u.hostname !== "";
  } catch {
    return false;
  }
}
