import { text } from "./text";
import { z } from "./zod";

const MAX_FRAME_DATA = 2_000_000;
const BASE64_RE = /^[A-Za-z0-9+/]*={0,2}$/;

const nonNegInt = () => z.number().int().min(0);
const positive = () => z.number().positive();
const at = () => z.union([z.number(), z.string().max(64)]);
const base64 = () => z.string().max(MAX_FRAME_DATA).regex(BASE64_RE, { message: "base64 data" });

export const PointerEventSchema = z
  .object({
    tab: text(128, 1),
    x: z.number().min(0),
    y: z.number().min(0),
    w: positive(),
    h: positive(),
    kind: z.enum(["move", "down", "up"]),
    seq: z.number().int().min(1),
    at: at(),
    source: z.enum(["agent", "user"]),
  })
  .refine((p) => p.x <= p.w && p.y <= p.h, { message: "the pointer must be inside the view" });

export const BrowserTabSchema = z
  .object({
    id: text(128, 1),
    title: text(500).default(""),
    url: text(4000).default(""),
    active: z.boolean().default(false),
    loading: z.boolean().default(false),
    busy: z.boolean().default(false),
    openedBy: z.enum(["agent", "user"]).default("agent"),
    handoff: z.object({ message: text(1000), at: at() }).nullable().default(null),
    lastActivityAt: at().nullable().optional(),
  })
  // A tab handed to the user is theirs: the agent is not working in it.
  .transform((t) => (t.handoff ? { ...t, busy: false } : t));

export const BrowserStateSchema = z
  .object({
    version: z.literal(1),
    state: z.enum(["none", "ready"]),
    epoch: z.string().max(64),
    seq: nonNegInt(),
    tabs: z.array(BrowserTabSchema).max(32),
    pointer: PointerEventSchema.nullable().default(null),
    pointerEvents: z.array(PointerEventSchema).max(32).default([]),
  })
  .superRefine((s, ctx) => {
    if (new Set(s.tabs.map((t) => t.id)).size !== s.tabs.length) ctx.addIssue({ code: "custom", path: ["tabs"], message: "tab ids must be unique" });
    if (s.tabs.filter((t) => t.active).length > 1) ctx.addIssue({ code: "custom", path: ["tabs"], message: "at most one active tab" });
  });
export type BrowserState = z.infer<typeof BrowserStateSchema>;

export const EMPTY_BROWSER_STATE: BrowserState = {
  version: 1,
  state: "none",
  epoch: "",
  seq: 0,
  tabs: [],
  pointer: null,
  pointerEvents: [],
};

export const BrowserFrameSchema = z.object({
  tab: text(128, 1),
  id: nonNegInt(),
  w: positive(),
  h: positive(),
  at: at(),
  data: base64(),
});
export type BrowserFrame = z.infer<typeof BrowserFrameSchema>;

const ActivitySchema = z.object({
  sessionId: z.string().max(200),
  callId: z.string().max(200),
  tool: z.string().max(200),
  kind: z.enum(["computer", "terminal", "files", "browser"]),
  title: text(300),
  detail: z.string().max(2000).nullable().optional(),
  app: z.string().max(200).nullable().optional(),
  state: z.enum(["running", "done", "failed"]),
  startedAt: at(),
  endedAt: at().nullable().optional(),
});

const ComputerInfoSchema = z.object({ takenOver: z.boolean(), app: z.string().max(200).nullable().optional() });

export const ScreenDeviceSchema = z.object({
  deviceId: text(128, 1),
  name: text(200),
  os: text(40),
  online: z.boolean(),
  canView: z.boolean(),
  sessions: z.array(z.string().max(200)).max(200),
  activity: ActivitySchema.nullable(),
  lastActivityAt: at().nullable().optional(),
  error: text(60).optional(),
  kind: z.enum(["computer", "browser"]).optional(),
  browser: z
    .object({
      kind: z.string().max(40),
      nodeId: z.string().max(200).nullable().optional(),
      tab: z.string().max(128).nullable().optional(),
      title: z.string().max(500).nullable().optional(),
      url: z.string().max(4000).nullable().optional(),
      takenOver: z.boolean().optional(),
    })
    .optional(),
  // Older helpers send odd values here; the rest of the device is still worth showing.
  computer: z.preprocess((v) => (ComputerInfoSchema.safeParse(v).success ? v : undefined), ComputerInfoSchema.optional()),
  paused: z.literal("background").optional(),
});

export const ScreensStateSchema = z
  .object({ version: z.literal(1), seq: nonNegInt(), devices: z.array(ScreenDeviceSchema).max(64) })
  .refine((s) => new Set(s.devices.map((d) => d.deviceId)).size === s.devices.length, {
    message: "device ids must be unique",
    path: ["devices"],
  });
export type ScreensState = z.infer<typeof ScreensStateSchema>;

export const EMPTY_SCREENS_STATE: ScreensState = { version: 1, seq: 0, devices: [] };

const point = () => z.object({ x: z.number(), y: z.number() });

export const ScreenFrameSchema = z.object({
  deviceId: text(128, 1),
  id: nonNegInt(),
  w: positive(),
  h: positive(),
  screenW: positive(),
  screenH: positive(),
  at: at(),
  data: base64(),
  cursor: point().nullable(),
  agentCursor: point().nullable(),
  agents: z
    .array(z.object({ x: z.number(), y: z.number(), label: text(24), verb: text(32).nullable(), busy: z.boolean() }))
    .max(8)
    .optional(),
  viewport: z.object({ w: positive(), h: positive() }).optional(),
  cursorInFrame: z.boolean().optional(),
  paused: z.boolean().optional(),
});
export type ScreenFrame = z.infer<typeof ScreenFrameSchema>;

export const RemoteInputSchema = z.discriminatedUnion("type", [
  z.object({
    type: z.literal("click"),
    fx: z.number().min(0).max(1),
    fy: z.number().min(0).max(1),
    button: z.enum(["left", "right"]).optional(),
    double: z.boolean().optional(),
  }),
  z.object({ type: z.literal("scroll"), dx: z.number().min(-5000).max(5000).optional(), dy: z.number().min(-5000).max(5000).optional() }),
  z.object({ type: z.literal("text"), text: text(2000, 1) }),
  z.object({ type: z.literal("key"), key: text(30, 1) }),
  z.object({ type: z.literal("activate") }),
  z.object({
    type: z.literal("navigate"),
    url: text(2000, 1).optional(),
    action: z.enum(["back", "forward", "reload"]).optional(),
  }),
]);
export type RemoteInput = z.infer<typeof RemoteInputSchema>;

function timeOf(v: unknown): number {
  if (typeof v === "number") return v;
  if (typeof v === "string") return Date.parse(v);
  return NaN;
}

export function newerBrowserState(a: BrowserState | null | undefined, b: BrowserState): BrowserState {
  return a && a.epoch === b.epoch && b.seq < a.seq ? a : b;
}

export function newerScreensState(a: ScreensState | null | undefined, b: ScreensState): ScreensState {
  return a && b.seq < a.seq ? a : b;
}

function newerById<T extends { id: number; at: unknown }>(a: T | null | undefined, b: T): T {
  if (!a) return b;
  const bLater = timeOf(b.at) > timeOf(a.at);
  return b.id < a.id && !bLater ? a : b;
}

export const newerFrame = (a: BrowserFrame | null | undefined, b: BrowserFrame) => newerById(a, b);
export const newerScreenFrame = (a: ScreenFrame | null | undefined, b: ScreenFrame) => newerById(a, b);

// Strict readers: a body that does not fit throws.
export const parseBrowserState = (v: unknown): BrowserState => BrowserStateSchema.parse(v);
export const parseBrowserFrame = (v: unknown): BrowserFrame => BrowserFrameSchema.parse(v);
export const parseScreensState = (v: unknown): ScreensState => ScreensStateSchema.parse(v);
export const parseScreenFrame = (v: unknown): ScreenFrame => ScreenFrameSchema.parse(v);

