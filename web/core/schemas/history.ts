// The records of a chat's stored history and of its runs, checked where they enter the page: the
// service keeps what the agent wrote, so a record may have any shape. A record that is no
// message at all is dropped; a member of the wrong type is dropped from the record, never handed
// on as another type; a record nested too deep is dropped whole.

import { isPlainObject, nestsWithin } from "../guards";
import { z } from "./zod";

/** A member that must have this type when present; any other value is left out. */
const optional = <T extends z.ZodType>(schema: T) => schema.optional().catch(undefined);

const Time = z.union([z.number(), z.string()]);
const Id = z.union([z.string(), z.number()]);

export const HistoryMessageSchema = z.looseObject({
  role: z.enum(["user", "assistant", "tool", "system"]),
  id: optional(Id),
  content: optional(z.union([z.string(), z.array(z.unknown()), z.null()])),
  tool_calls: optional(z.array(z.unknown())),
  tool_call_id: optional(z.string()),
  name: optional(z.string()),
  tool_name: optional(z.string()),
  timestamp: optional(Time),
  created_at: optional(Time),
  display_kind: optional(z.string()),
  finish_reason: optional(z.string()),
  reasoning: optional(z.string()),
  reasoning_content: optional(z.string()),
  quarn_summary: optional(z.looseObject({})),
  quarn_origin: optional(z.looseObject({})),
});

export type HistoryRecord = z.infer<typeof HistoryMessageSchema>;

/** A stored message as the transcript may read it, or null for a record that is none. */
export function readHistoryMessage(value: unknown): HistoryRecord | null {
  if (!isPlainObject(value) || !nestsWithin(value)) return null;
  const parsed = HistoryMessageSchema.safeParse(value);
  if (!parsed.success) return null;
  // Members that did not fit are gone, not present as undefined.
  const out = parsed.data as Record<string, unknown>;
  for (const key of Object.keys(out)) if (out[key] === undefined) delete out[key];
  return parsed.data;
}

/**
 * What stands in the place of a record that is no message: a note that no transcript shows, so
 * the page keeps as many records as the service sent and paging by position stays right.
 */
export const UNREADABLE_RECORD: HistoryRecord = Object.freeze({ role: "system", content: null });

/** The stored messages of a history page, each checked; what is no message becomes `UNREADABLE_RECORD`. */
export function readHistoryMessages(values: readonly unknown[]): HistoryRecord[] {
  return values.map((v) => readHistoryMessage(v) ?? UNREADABLE_RECORD);
}

/** A run record of a chat (an object, not nested too deep), or null. */
export function readRunRecord(value: unknown): Record<string, unknown> | null {
  return isPlainObject(value) && nestsWithin(value) ? value : null;
}
