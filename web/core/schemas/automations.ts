import { isValidCron, isValidRrule, RRULE_MAX_LENGTH } from "./schedule";
import { hhmm, isKnownTimeZone, isoDateTime, text } from "./text";
import { z } from "./zod";

export const SCHEDULE_TRIGGER_TYPES = ["at", "every", "cron", "rrule"] as const;
export const TRIGGER_TYPES = [
  ...SCHEDULE_TRIGGER_TYPES,
  "calendar_relative",
  "calendar_change",
  "email",
  "todo",
  "web_change",
  "webhook",
  "connection_event",
  "location",
  "device",
  "smart",
] as const;
export type TriggerType = (typeof TRIGGER_TYPES)[number];

export function isScheduleTrigger(type: unknown): boolean {
  return typeof type === "string" && (SCHEDULE_TRIGGER_TYPES as readonly string[]).includes(type);
}

// Every trigger type can be saved; the service evaluates the ones the app cannot.
export function isTriggerSupported(_type: unknown): boolean {
  return true;
}

export const CalendarFilterSchema = z.object({
  calendarIds: z.array(text(200, 1)).max(50).optional(),
  titleContains: text(200).optional(),
  externalAttendees: z.boolean().optional(),
  hasVideo: z.boolean().optional(),
  minAttendees: z.number().int().min(0).max(500).optional(),
});

const webUrl = (max: number) =>
  text(max, 1).refine(
    (u) => {
      try {
        const p = new URL(u).protocol;
        return p === "https:" || p === "http:";
      } catch {
        return false;
      }
    },
    { message: "a web address" },
  );

const common = {
  tz: z
    .string()
    .max(60)
    .refine((tz) => isKnownTimeZone(tz), { message: "unknown time zone" })
    .optional(),
  activeHours: z.object({ start: hhmm(), end: hhmm() }).optional(),
};

const trigger = <T extends string, S extends z.ZodRawShape>(type: T, shape: S) =>
  z.object({ type: z.literal(type), ...common, ...shape });

export const AutomationTriggerSchema = z.discriminatedUnion("type", [
  trigger("at", { at: isoDateTime() }),
  trigger("every", { minutes: z.number().int().min(1).max(44_640), startAt: isoDateTime().optional() }),
  trigger("cron", {
    cron: z.string().max(100).refine((c) => isValidCron(c), { message: "a cron text of 5 fields" }),
  }),
  trigger("rrule", {
    rrule: z.string().max(RRULE_MAX_LENGTH).refine((r) => isValidRrule(r), { message: "a recurrence rule" }),
    dtstart: isoDateTime().optional(),
  }),
  trigger("calendar_relative", {
    offsetMin: z.number().int().min(-10_080).max(10_080),
    anchor: z.enum(["start", "end"]).default("start"),
    filter: CalendarFilterSchema.optional(),
  }),
  trigger("calendar_change", {
    on: z.array(z.enum(["created", "updated", "cancelled", "invited"])).min(1),
    filter: CalendarFilterSchema.optional(),
  }),
  trigger("email", {
    provider: z.enum(["google", "microsoft"]).default("google"),
    from: text(300).optional(),
    subjectContains: text(300).optional(),
    query: text(500).optional(),
    hasAttachment: z.boolean().optional(),
  }),
  trigger("todo", { on: z.enum(["due", "overdue", "completed", "added"]), listId: text(200).optional() }),
  trigger("web_change", {
    url: webUrl(2000),
    selector: text(500).optional(),
    contains: text(500).optional(),
    priceBelow: z.number().positive().optional(),
    everyMin: z.number().int().min(5).max(10_080).default(60),
  }),
  trigger("webhook", {}),
  trigger("connection_event", {
    connection: text(60, 1),
    event: text(120, 1),
    filter: z.record(z.string().max(200), text(500)).optional(),
  }),
  trigger("location", {
    place: z.object({
      name: text(200),
      lat: z.number().min(-90).max(90),
      lng: z.number().min(-180).max(180),
      radiusM: z.number().min(50).max(5000).default(150),
    }),
    on: z.enum(["arrive", "leave"]),
  }),
  trigger("device", { deviceId: text(120).optional(), on: z.enum(["online", "offline", "idle"]) }),
  trigger("smart", {
    condition: text(1000, 3),
    source: z
      .object({
        kind: z.enum(["url", "connection", "search"]),
        url: webUrl(2000).optional(),
        connection: text(60).optional(),
        path: text(500).optional(),
        query: text(500).optional(),
      })
      .optional(),
    everyMin: z.number().int().min(5).max(10_080).default(60),
  }),
]);
export type AutomationTrigger = z.infer<typeof AutomationTriggerSchema>;

export const AutomationActionSchema = z.object({
  text: text(1000).optional(),
  prompt: text(20_000).optional(),
  runSpec: z
    .object({
      goal: text(8000, 1),
      members: z.array(z.object({ goal: text(4000), node: text(120).optional() })).max(10).optional(),
      budget_usd: z.number().min(0).max(100).optional(),
      output_schema: z.unknown().optional(),
    })
    .optional(),
  skills: z.array(text(200)).max(20).optional(),
  continuity: z.boolean().optional(),
  deliver: z.enum(["app", "telegram", "whatsapp", "email"]).default("app"),
  node: text(120).nullable().optional(),
  silentOk: z.boolean().default(true),
  createTodo: z.boolean().optional(),
  mode: z.enum(["manual", "smart", "auto"]).optional(),
});

export const AutomationInputSchema = z
  .object({
    name: text(120, 1),
    icon: text(40).nullable().optional(),
    kind: z.enum(["reminder", "agent", "run_spec"]),
    trigger: AutomationTriggerSchema,
    action: AutomationActionSchema,
    showOnCalendar: z.boolean().optional(),
    color: z.string().regex(/^#[0-9A-Fa-f]{6}$/).nullable().optional(),
    maxRuns: z.number().int().min(1).max(100_000).nullable().optional(),
    endsAt: isoDateTime().nullable().optional(),
    cooldownMin: z.number().int().min(0).max(10_080).optional(),
    dailyCap: z.number().int().min(1).max(1000).optional(),
    catchUp: z.boolean().optional(),
    paused: z.boolean().optional(),
    agentId: z.string().max(200).nullable().optional(),
  })
  .superRefine((a, ctx) => {
    if (a.kind === "reminder" && !a.action.text?.trim()) {
      ctx.addIssue({ code: "custom", path: ["action", "text"], message: "a reminder needs its text" });
    }
    if (a.kind === "agent" && !a.action.prompt?.trim()) {
      ctx.addIssue({ code: "custom", path: ["action", "prompt"], message: "an agent automation needs its instructions" });
    }
    if (a.kind === "run_spec" && !a.action.runSpec) {
      ctx.addIssue({ code: "custom", path: ["action", "runSpec"], message: "a team run needs its run spec" });
    }
  });
export type AutomationInput = z.infer<typeof AutomationInputSchema>;

export const CALENDAR_SETTINGS_DEFAULTS = {
  weekStart: 0,
  workStart: "09:00",
  workEnd: "17:00",
  workDays: [1, 2, 3, 4, 5],
  defaultDurationMin: 30,
  secondaryTz: null as string | null,
  showDeclined: false,
  showAiLayer: true,
  mirrorAiToProvider: false,
  todoRollover: "auto",
  morningBriefAt: null as string | null,
  eventReminderPush: true,
  quietHours: null as { start: string; end: string } | null,
} as const;
