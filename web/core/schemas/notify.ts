import { hhmm, text } from "./text";
import { z } from "./zod";

export const NOTIFY_EVENTS = [
  "done",
  "question",
  "approval",
  "devicePaired",
  "deviceRemoved",
  "computerOffline",
  "workMoved",
  "computerAttention",
] as const;
export type NotifyEvent = (typeof NOTIFY_EVENTS)[number];

export const DEVICE_NOTIFY_EVENTS: readonly NotifyEvent[] = [
  "devicePaired",
  "deviceRemoved",
  "computerOffline",
  "workMoved",
  "computerAttention",
];

const MAX_SCOPED_IDS = 2000;
const MAX_MUTED_DEVICES = 100;

const idText = text(200, 1);
const scopeMap = () => z.record(idText, z.boolean()).default({});

export const QuietHoursSchema = z.object({
  on: z.boolean(),
  start: hhmm(),
  end: hhmm(),
  tz: text(80).nullable().default(null),
});

export const NotifyPrefsSchema = z.object({
  on: z.boolean().default(true),
  events: z
    .object(
      Object.fromEntries(NOTIFY_EVENTS.map((e) => [e, z.boolean().default(true)])) as {
        [K in NotifyEvent]: z.ZodDefault<z.ZodBoolean>;
      },
    )
    .default(Object.fromEntries(NOTIFY_EVENTS.map((e) => [e, true])) as Record<NotifyEvent, boolean>),
  workspaces: scopeMap(),
  projects: scopeMap(),
  chats: scopeMap(),
  previews: z.enum(["show", "hide"]).default("hide"),
  quiet: QuietHoursSchema.nullable().default(null),
  mutedDevices: z.array(idText).max(MAX_MUTED_DEVICES).default([]),
});
export type NotifyPrefs = z.infer<typeof NotifyPrefsSchema>;

export const NOTIFY_PREFS_DEFAULTS: NotifyPrefs = NotifyPrefsSchema.parse({});

export type NotifyPatch =
  | {
      scope: "global";
      on?: boolean;
      events?: Partial<Record<NotifyEvent, boolean>>;
      previews?: "show" | "hide";
      quiet?: NotifyPrefs["quiet"];
    }
  | { scope: "workspace" | "project" | "chat"; id: string; on: boolean | null }
  | { scope: "device"; id: string; muted: boolean };

const SCOPE_KEY = { workspace: "workspaces", project: "projects", chat: "chats" } as const;

export function applyNotifyPatch(prefs: NotifyPrefs, patch: NotifyPatch): NotifyPrefs {
  switch (patch.scope) {
    case "global": {
      const next = { ...prefs };
      if (patch.on !== undefined) next.on = patch.on;
      if (patch.events) next.events = { ...prefs.events, ...definedOnly(patch.events) };
      if (patch.previews !== undefined) next.previews = patch.previews;
      if (patch.quiet !== undefined) next.quiet = patch.quiet;
      return next;
    }
    case "workspace":
    case "project":
    case "chat": {
      const key = SCOPE_KEY[patch.scope];
      // Re-inserting moves the id to the end, so insertion order is recency order.
      const map: Record<string, boolean> = { ...prefs[key] };
      delete map[patch.id];
      if (patch.on !== null) map[patch.id] = patch.on;
      const ids = Object.keys(map);
      for (const old of ids.slice(0, Math.max(0, ids.length - MAX_SCOPED_IDS))) delete map[old];
      return { ...prefs, [key]: map };
    }
    case "device": {
      const list = prefs.mutedDevices.filter((d) => d !== patch.id);
      if (patch.muted) list.push(patch.id);
      return { ...prefs, mutedDevices: list.slice(-MAX_MUTED_DEVICES) };
    }
  }
}

function definedOnly<T extends object>(o: T): Partial<T> {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as Partial<T>;
}

export interface NotifyIds {
  sessionId?: string | null;
  projectId?: string | null;
  workspaceId?: string | null;
}

export type NotifySource = "chat" | "project" | "workspace" | "global";

export function notifySourceFor(prefs: NotifyPrefs, ids: NotifyIds): { on: boolean; from: NotifySource } {
  const own = (map: Record<string, boolean>, id: string | null | undefined) =>
    id != null && Object.prototype.hasOwnProperty.call(map, id) ? map[id] : undefined;
  const chat = own(prefs.chats, ids.sessionId);
  if (chat !== undefined) return { on: chat, from: "chat" };
  const project = own(prefs.projects, ids.projectId);
  if (project !== undefined) return { on: project, from: "project" };
  const workspace = own(prefs.workspaces, ids.workspaceId);
  if (workspace !== undefined) return { on: workspace, from: "workspace" };
  return { on: prefs.on, from: "global" };
}

export function notifyEnabledFor(prefs: NotifyPrefs, event: NotifyEvent, ids: NotifyIds): boolean {
  if (prefs.events[event] === false) return false;
  if (DEVICE_NOTIFY_EVENTS.includes(event)) return true;
  return notifySourceFor(prefs, ids).on;
}
