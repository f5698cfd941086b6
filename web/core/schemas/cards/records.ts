import { isPlainObject } from "../text";
import { applyCardPatch } from "./patch";
import { CARD_TOOLS, type CardRecord, type CardSpec } from "./format";

// The parts of a conversation's tool call that cards are built from.
export interface CardToolCall {
  id: string;
  callId?: string;
  name: string;
  args?: Record<string, unknown> | null;
  result?: { json?: unknown } | null;
}

type Obj = Record<string, unknown>;

function resultOf(call: CardToolCall): Obj | null {
  const json = call.result?.json;
  return isPlainObject(json) ? json : null;
}

const failed = (result: Obj | null) => result?.ok === false;
const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const version = (v: unknown) => (typeof v === "number" && Number.isInteger(v) && v >= 1 ? v : undefined);

// Card records by card id, in the order of the calls that made them.
export function cardsFromToolCalls(calls: readonly CardToolCall[]): Map<string, CardRecord> {
  const cards = new Map<string, CardRecord>();
  for (const call of calls) {
    const callId = call.callId ?? call.id;
    const args = isPlainObject(call.args) ? call.args : {};
    const result = resultOf(call);
    if (failed(result)) continue;
    if (call.name === CARD_TOOLS.show) {
      const spec = isPlainObject(result?.spec) ? result?.spec : args.spec;
      if (!isPlainObject(spec)) continue;
      const cardId = str(result?.card_id) ?? `pending:${callId}`;
      cards.set(cardId, { cardId, version: version(result?.version) ?? 1, spec: spec as CardSpec, callId, updates: [] });
    } else if (call.name === CARD_TOOLS.update) {
      const cardId = str(args.card_id) ?? str(result?.card_id);
      const record = cardId ? cards.get(cardId) : undefined;
      if (!record) continue;
      let spec: CardSpec;
      if (isPlainObject(result?.spec)) {
        spec = result?.spec as CardSpec;
      } else {
        spec = isPlainObject(args.spec) ? (args.spec as CardSpec) : record.spec;
        if (Array.isArray(args.patch)) spec = applyCardPatch(spec, args.patch).spec;
        if (typeof args.state === "string" || typeof args.tone === "string") {
          spec = { ...spec };
          if (typeof args.state === "string") spec.state = args.state;
          if (typeof args.tone === "string") spec.tone = args.tone;
        }
      }
      cards.set(record.cardId, {
        ...record,
        spec,
        version: version(result?.version) ?? record.version + 1,
        updates: [...record.updates, callId],
      });
    }
  }
  return cards;
}

export function indexCards(records: Iterable<CardRecord> | Map<string, CardRecord>): {
  byCall: Map<string, CardRecord>;
  hidden: Set<string>;
} {
  const list = records instanceof Map ? records.values() : records;
  const byCall = new Map<string, CardRecord>();
  const hidden = new Set<string>();
  for (const r of list) {
    byCall.set(r.callId, r);
    for (const u of r.updates) hidden.add(u);
  }
  return { byCall, hidden };
}

export function cardFreshness(record: CardRecord | null | undefined, version: number): "missing" | "done" | "ok" | "stale" {
  if (!record) return "missing";
  if (record.spec.done === true) return "done";
  return record.version === version ? "ok" : "stale";
}
