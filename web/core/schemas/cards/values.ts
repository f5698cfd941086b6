import { cutChars, isPlainObject, withinChars } from "../text";
import type { CardActionMessage } from "./actionText";
import type { CardAction, CardNode, CardSpec } from "./format";
import { walkCardNodes } from "./walk";
import { freeTable, lookupTable } from "../../guards";

type Obj = Record<string, unknown>;

function objects(v: unknown): Obj[] {
  return Array.isArray(v) ? v.filter(isPlainObject) : [];
}

const VALUE_NODES = ["choice", "compare", "checklist", "calendar_slots"];

// The values a card starts with, keyed by node id or form field id (ids the agent chose, so the
// tables have no prototype: a field named "constructor" starts empty).
export function cardDefaultValues(spec: CardSpec): Record<string, unknown> {
  const values: Record<string, unknown> = freeTable();
  walkCardNodes(spec.body, (node) => {
    const id = typeof node.id === "string" ? node.id : undefined;
    if (VALUE_NODES.includes(node.type)) {
      if (id && node.value !== undefined && node.value !== null) values[id] = node.value;
    } else if (node.type === "form") {
      for (const f of objects(node.fields)) {
        if (typeof f.id !== "string") continue;
        if (f.value !== undefined && f.value !== null) values[f.id] = f.value;
        else if (f.kind === "slider" || f.kind === "stepper") values[f.id] = typeof f.min === "number" ? f.min : 0;
      }
    } else if (node.type === "diff" && id) {
      const chosen: Record<string, unknown> = freeTable();
      for (const h of objects(node.hunks)) {
        if (typeof h.id !== "string" || typeof h.choice !== "string") continue;
        chosen[h.id] = h.choice === "edit" ? { choice: "edit", lines: Array.isArray(h.lines) ? h.lines : [] } : h.choice;
      }
      if (Object.keys(chosen).length > 0) values[id] = chosen;
    }
  });
  return values;
}

// Every action the card defines: its own, then those of buttons nodes in document order.
export function cardActions(spec: CardSpec): CardAction[] {
  const out: CardAction[] = [];
  const seen = new Set<string>();
  const take = (list: unknown) => {
    for (const a of objects(list)) {
      if (typeof a.id !== "string" || seen.has(a.id)) continue;
      seen.add(a.id);
      out.push(a as unknown as CardAction);
    }
  };
  take(spec.actions);
  walkCardNodes(spec.body, (node) => {
    if (node.type === "buttons") take(node.actions);
  });
  return out;
}

export type FieldProblem = "required" | "number" | "min" | "max" | "option" | "tooLong";

const NUMBER_KINDS = ["number", "slider", "stepper", "rating"];

function asNumber(v: unknown): number {
  if (typeof v === "number") return v;
  if (typeof v === "string" && v.trim() !== "") return Number(v);
  return NaN;
}

function isEmpty(v: unknown): boolean {
  return v === undefined || v === null || (typeof v === "string" && v.trim() === "") || (Array.isArray(v) && v.length === 0);
}

// What keeps the card's values from being sent, by field id.
export function cardMissingFields(spec: CardSpec, values: Record<string, unknown>): Record<string, FieldProblem> {
  const problems: Record<string, FieldProblem> = freeTable();
  walkCardNodes(spec.body, (node) => {
    if (node.type === "calendar_slots" && typeof node.id === "string") {
      if (!node.action && isEmpty(values[node.id])) problems[node.id] = "required";
      return;
    }
    if (node.type !== "form") return;
    for (const f of objects(node.fields)) {
      if (typeof f.id !== "string") continue;
      const problem = fieldProblem(f, values[f.id]);
      if (problem) problems[f.id] = problem;
    }
  });
  return problems;
}

function fieldProblem(f: Obj, v: unknown): FieldProblem | null {
  const kind = typeof f.kind === "string" ? f.kind : "text";
  if (isEmpty(v)) return f.required === true && kind !== "toggle" ? "required" : null;
  if (NUMBER_KINDS.includes(kind)) {
    const n = asNumber(v);
    if (!Number.isFinite(n)) return "number";
    const min = kind === "rating" ? 1 : typeof f.min === "number" ? f.min : undefined;
    const max = kind === "rating" ? (typeof f.max === "number" ? f.max : 5) : typeof f.max === "number" ? f.max : undefined;
    if (min !== undefined && n < min) return "min";
    if (max !== undefined && n > max) return "max";
    return null;
  }
  const options = new Set(objects(f.options).map((o) => o.id));
  if (kind === "select" || kind === "segmented") return options.has(v) ? null : "option";
  if (kind === "multiselect") return Array.isArray(v) && v.every((x) => options.has(x)) ? null : "option";
  if (typeof v === "string" && (kind === "text" || kind === "longtext")) {
    const max = typeof f.maxLength === "number" ? f.maxLength : 2000;
    if (!withinChars(v, max)) return "tooLong";
  }
  return null;
}

const MAX_SUMMARY = 120;
const DIFF_WORDS: Record<string, string> = lookupTable({ ours: "Keep mine", theirs: "Keep theirs", both: "Keep both", edit: "Edited" });

interface NodeIndex {
  nodes: Map<string, CardNode>;
  fields: Set<string>;
}

function indexNodes(spec: CardSpec): NodeIndex {
  const nodes = new Map<string, CardNode>();
  const fields = new Set<string>();
  walkCardNodes(spec.body, (node) => {
    if (typeof node.id === "string" && !nodes.has(node.id)) nodes.set(node.id, node);
    if (node.type === "form") for (const f of objects(node.fields)) if (typeof f.id === "string") fields.add(f.id);
  });
  return { nodes, fields };
}

function chosenLabels(node: CardNode, value: unknown): string[] {
  const ids = Array.isArray(value) ? value : [value];
  const entries =
    node.type === "calendar_slots" ? objects(node.slots) : objects(node.options);
  return ids
    .map((id) => entries.find((e) => e.id === id))
    .filter((e): e is Obj => !!e)
    .map((e) => {
      if (node.type === "calendar_slots") return `${String(e.day ?? "")} ${String(e.time ?? "")}`.trim();
      if (node.type === "compare") return String(e.title ?? e.id);
      return String(e.label ?? e.id);
    });
}

function finish(s: string): string {
  return withinChars(s, MAX_SUMMARY) ? s : `${cutChars(s, MAX_SUMMARY - 1)}…`;
}

// A short line that stands for the user's answer in the transcript.
export function cardAnswerSummary(action: Pick<CardActionMessage, "action_id" | "label" | "values">, spec: CardSpec): string {
  const { nodes, fields } = indexNodes(spec);
  const parts: string[] = [];
  for (const [key, value] of Object.entries(action.values ?? {})) {
    if (parts.length >= 2) break;
    const node = nodes.get(key);
    if (node?.type === "checklist") {
      const total = objects(node.items).length;
      parts.push(`${Array.isArray(value) ? value.length : 0}/${total}`);
    } else if (node && (node.type === "choice" || node.type === "compare" || node.type === "calendar_slots")) {
      const labels = chosenLabels(node, value);
      if (labels.length === 0) continue;
      if (node.action === action.action_id) return finish(labels.join(", "));
      parts.push(labels.join(", "));
    } else if (node?.type === "diff" && isPlainObject(value)) {
      const choices = Object.values(value).map((c) => (isPlainObject(c) ? c.choice : c));
      const first = choices[0];
      const same = choices.length > 0 && choices.every((c) => c === first) && typeof first === "string" && first in DIFF_WORDS;
      parts.push(`${String(node.file ?? "")}: ${same ? DIFF_WORDS[first as string] : `${choices.length} resolved`}`);
    } else if ((fields.has(key) || !node) && (typeof value === "string" || (typeof value === "number" && Number.isFinite(value)))) {
      const t = String(value).trim();
      if (t) parts.push(t);
    }
  }
  return finish(parts.length > 0 ? `${action.label} · ${parts.join(" · ")}` : action.label);
}
