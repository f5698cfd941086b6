// Step labels in the user's language. The English labels are the catalogue's source texts, so
// the English catalogue itself is the table from label to key; labels made of a verb and a name
// ("Reading WhatsApp", "Using Notion") use the catalogue's named forms; anything else is shown as
// it is.

import LABELS from "../../locales/en/app/lib.tool.json";
import { clientText } from "../../core/client";
import { describeToolCall, type ToolDescription } from "./describe";
import type { Args } from "./text";

type LabelKey = keyof typeof LABELS;

// Only whole labels and fixed targets; the named forms ("Reading {name}") are reached below.
const KEY_OF_LABEL: ReadonlyMap<string, LabelKey> = new Map(
  (Object.entries(LABELS) as [LabelKey, string][]).filter(([, text]) => !text.includes("{")).map(([key, text]) => [text, key]),
);

const NAMED: readonly (readonly [string, LabelKey])[] = [
  ["Reading ", "readingNamed"],
  ["Read ", "readNamed"],
  ["Using ", "using"],
  ["Used ", "used"],
];

const translate = (key: LabelKey, params?: Record<string, string>) => clientText(`tool.${key}`, LABELS[key], params);

/** A label (or a browser's name) in the user's language. */
export function stepText(label: string): string {
  const key = KEY_OF_LABEL.get(label);
  if (key !== undefined) return translate(key);
  for (const [prefix, named] of NAMED) {
    if (label.startsWith(prefix) && label.length > prefix.length) return translate(named, { name: label.slice(prefix.length) });
  }
  return label;
}

/** A step's target in the user's language: "to {name}" and the fixed targets are translated. */
export function toolTargetText(target: string): string {
  if (target.startsWith("to ") && target.length > 3) return translate("to", { name: target.slice(3) });
  const key = KEY_OF_LABEL.get(target);
  return key !== undefined ? translate(key) : target;
}

/** `describeToolCall` with its labels and target in the user's language. */
export function stepSummary(name: string, args: Args = null, preview: string | null = null): ToolDescription {
  const d = describeToolCall(name, args, preview);
  const out: ToolDescription = { ...d, running: stepText(d.running), done: stepText(d.done) };
  if (d.failed !== undefined) out.failed = stepText(d.failed);
  if (d.target !== undefined) out.target = toolTargetText(d.target);
  return out;
}
