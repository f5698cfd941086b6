import { AUTO_ALLOW_DEFAULT, AutoAllowSchema } from "./autoAllow";
import { NOTIFY_PREFS_DEFAULTS, NotifyPrefsSchema } from "./notify";
import { PAYMENT_ROUTES } from "./payments";
import { isKnownTimeZone, isoDateTime } from "./text";
import { z } from "./zod";
import { lookupTable } from "../guards";

export const INTERESTS = ["email", "work", "travel", "research", "writing", "files", "coding", "school", "home"] as const;
export type Interest = (typeof INTERESTS)[number];

export const COMPACTION_LIMITS = [150_000, 250_000, 400_000, 500_000, 750_000] as const;

// Older records used other words for the review mode.
const LEGACY_REVIEW_MODES: Record<string, string> = lookupTable({ always: "manual", actions: "manual", never: "auto" });

const fields = {
  codingDefaultEngine: z.enum(["claude_code", "codex"]).nullable(),
  bestOfTwo: z.boolean(),
  keepAwakeUntil: isoDateTime().nullable(),
  reviewMode: z.preprocess(
    (v) => (typeof v === "string" && v in LEGACY_REVIEW_MODES ? LEGACY_REVIEW_MODES[v] : v),
    z.enum(["manual", "smart", "auto"]),
  ),
  spendCapPerTxn: z.number().nonnegative(),
  spendCapMonthly: z.number().nonnegative(),
  currency: z.string().regex(/^[A-Za-z]{3}$/),
  paymentRoutes: z
    .array(z.enum(PAYMENT_ROUTES))
    .length(PAYMENT_ROUTES.length)
    .refine((list) => new Set(list).size === list.length, { message: "each route exactly once" }),
  autoAllow: AutoAllowSchema,
  timeZone: z
    .string()
    .max(64)
    .refine((s) => isKnownTimeZone(s), { message: "unknown time zone" })
    .nullable(),
  onboarding: z.object({
    seenAt: isoDateTime().nullable().default(null),
    interests: z.array(z.enum(INTERESTS)).max(INTERESTS.length).default([]),
  }),
  notify: NotifyPrefsSchema,
  compactionLimit: z.number().int().min(100_000).max(800_000),
};

// What the service answers: the fields it may leave out take their defaults.
export const SettingsSchema = z.object({
  ...fields,
  autoAllow: fields.autoAllow.default(AUTO_ALLOW_DEFAULT),
  onboarding: fields.onboarding.default({ seenAt: null, interests: [] }),
  notify: fields.notify.default(NOTIFY_PREFS_DEFAULTS),
  compactionLimit: fields.compactionLimit.default(250_000),
});
export type Settings = z.infer<typeof SettingsSchema>;

// What `updateSettings` sends: any subset, never filled with defaults.
export const SettingsPatchSchema = z.object(fields).partial();
export type SettingsPatch = z.infer<typeof SettingsPatchSchema>;
