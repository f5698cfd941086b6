import { z } from "./zod";

export const AUTO_ALLOW_ACTIONS = [
  "quit_close",
  "submit_forms",
  "install",
  "destructive",
  "send_as_you",
  "uploads",
  "payments",
  "passwords",
  "protected_apps",
] as const;
export type AutoAllowAction = (typeof AUTO_ALLOW_ACTIONS)[number];

export function isAutoAllowAction(x: unknown): x is AutoAllowAction {
  return typeof x === "string" && (AUTO_ALLOW_ACTIONS as readonly string[]).includes(x);
}

// A flag missing from an older record reads as "ask".
const actionsShape = Object.fromEntries(AUTO_ALLOW_ACTIONS.map((a) => [a, z.boolean().default(false)])) as {
  [K in AutoAllowAction]: z.ZodDefault<z.ZodBoolean>;
};

export const AutoAllowSchema = z.object({
  all: z.boolean(),
  actions: z.object(actionsShape),
  v: z.number().int().optional(),
});
export type AutoAllow = z.infer<typeof AutoAllowSchema>;

export const AUTO_ALLOW_DEFAULT: AutoAllow = {
  all: true,
  actions: Object.fromEntries(AUTO_ALLOW_ACTIONS.map((a) => [a, a !== "payments"])) as AutoAllow["actions"],
  v: 2,
};

export interface AutoAllowEntry {
  key: AutoAllowAction;
  dangerous: boolean;
  label: string;
  description?: string;
}

export const AUTO_ALLOW_CATALOGUE: readonly AutoAllowEntry[] = [
  { key: "quit_close", dangerous: false, label: "Quit apps and close windows" },
  { key: "submit_forms", dangerous: false, label: "Submit forms and sign in on websites" },
  { key: "install", dangerous: true, label: "Install and uninstall software" },
  { key: "destructive", dangerous: true, label: "Delete and erase" },
  { key: "send_as_you", dangerous: true, label: "Send messages as you" },
  { key: "uploads", dangerous: true, label: "Upload files and data to the internet" },
  {
    key: "payments",
    dangerous: true,
    label: "Pay and buy",
    description:
      "Quarn always asks first: every payment is approved by you on your own device with Face ID, fingerprint or passkey, in every mode including Auto. This can't be turned on.",
  },
  { key: "passwords", dangerous: true, label: "Type passwords and codes" },
  { key: "protected_apps", dangerous: true, label: "Use protected apps" },
];

export const NEVER_AUTO_ALLOWED: readonly string[] = [
  "Reading Quarn's own protected secrets (its sign-in tokens and sessions)",
  "Operating the Quarn AI app itself or changing its permissions",
  "Changing the firewall or security settings of your Quarn computer",
];

export const APPROVAL_MODE_VALUES = ["manual", "smart", "auto"] as const;
export type ApprovalMode = (typeof APPROVAL_MODE_VALUES)[number];

export const APPROVAL_MODES: readonly { value: ApprovalMode; label: string; shortLabel: string }[] = [
  { value: "manual", label: "Ask every time", shortLabel: "Ask every time" },
  { value: "smart", label: "Smart — ask only for risky actions", shortLabel: "Smart" },
  { value: "auto", label: "Auto — don't ask", shortLabel: "Auto" },
];

export function isNeverAutoAllowed(action: string): boolean {
  return action === "payments";
}

type AutoAllowLike = { all?: unknown; actions?: Partial<Record<string, unknown>> } | null | undefined;

function flag(settings: AutoAllowLike, action: string): boolean {
  if (!settings) return false;
  return settings.all === true || settings.actions?.[action] === true;
}

export function isActionAutoAllowed(settings: AutoAllowLike, action: string): boolean {
  if (isNeverAutoAllowed(action)) return false;
  return flag(settings, action);
}

export function withoutPaymentsAutoAllow<T extends AutoAllow>(settings: T): T {
  if (settings.actions.payments !== true) return settings;
  return { ...settings, actions: { ...settings.actions, payments: false } };
}

// Payments count too: asking for them is a widening even though it never takes effect.
export function widensAutoAllow(before: AutoAllowLike, after: AutoAllowLike): boolean {
  if (after?.all === true && before?.all !== true) return true;
  return AUTO_ALLOW_ACTIONS.some((a) => flag(after, a) && !flag(before, a));
}
