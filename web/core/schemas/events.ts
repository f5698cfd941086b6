import { text } from "./text";
import { z } from "./zod";

const id = (max: number) => text(max, 1);

const OriginSchema = z.object({
  kind: z.enum(["cloud", "node"]),
  deviceId: z.uuid().nullable(),
  name: text(120, 1),
  os: z.enum(["macos", "windows", "linux", "ios", "android", "web"]).nullable(),
});

const ActivityDeviceSchema = z.object({
  id: z.string(),
  name: z.string(),
  os: z.string().nullable(),
  online: z.boolean(),
  state: z.enum(["connected", "disconnected"]),
  isDefault: z.boolean(),
  lastUsedAt: z.union([z.number(), z.string()]).nullable(),
});

// Bodies of the account events the live connection delivers; a body that does not fit is dropped.
export const EventBodySchemas = {
  "session.activity": z.object({
    sessionId: z.string(),
    runId: z.string().nullable(),
    runState: z.enum(["idle", "running", "waiting_for_approval", "completed", "failed", "cancelled"]),
    lastSeq: z.number(),
    title: z.string().nullable(),
    origin: OriginSchema,
    lastActive: z.number(),
    devices: z.array(ActivityDeviceSchema),
    workspace: z.unknown().optional(),
    background: z.boolean().optional(),
  }),
  "session.deleted": z.object({ sessionId: z.string() }),
  "session.approval_mode": z.object({ sessionId: id(100) }),
  "session.steered": z.object({ sessionId: id(100), runId: id(100), text: text(4000, 1) }),
  "device.presence": z.object({ deviceId: z.string(), online: z.boolean(), at: z.union([z.number(), z.string()]) }),
  node_approval: z.object({
    pending: z.number().int().min(0).max(1000),
    sessionId: id(200).optional(),
    callId: id(200).optional(),
  }),
  reminder_done: z.object({ sessionId: id(100), summary: text(200) }),
  "swarm.ask": z.object({
    sessionId: id(200),
    ask: z.looseObject({
      request_id: id(200),
      kind: z.enum(["approval", "question"]),
      swarm_run_id: id(100),
      member_id: id(200),
    }),
  }),
  "swarm.ask.done": z.object({
    sessionId: id(200),
    requestId: id(200),
    outcome: z.enum(["allowed", "denied", "answered", "expired"]),
    choice: text(100).optional(),
    via: text(40).optional(),
  }),
  "swarm.event": z.object({ sessionId: id(200), event: z.looseObject({ type: id(60) }) }),
} as const;

export type AccountEventKind = keyof typeof EventBodySchemas;
export type AccountEventBody<K extends AccountEventKind> = z.infer<(typeof EventBodySchemas)[K]>;

export function isAccountEventKind(kind: unknown): kind is AccountEventKind {
  return typeof kind === "string" && Object.prototype.hasOwnProperty.call(EventBodySchemas, kind);
}

// The event's body when it fits its kind, else null (the event is dropped).
export function parseEventBody<K extends AccountEventKind>(kind: K, body: unknown): AccountEventBody<K> | null {
  const r = EventBodySchemas[kind].safeParse(body);
  return r.success ? (r.data as AccountEventBody<K>) : null;
}
