// The small functions over the automatic-approval settings and their save, which tells apart a
// plain failure from the service asking the user to confirm it's them first.

import { AmbrelApiError } from "../../core/client/errors";
import {
  AUTO_ALLOW_ACTIONS,
  AUTO_ALLOW_DEFAULT,
  AutoAllowSchema,
  isActionAutoAllowed,
  isNeverAutoAllowed,
  widensAutoAllow,
  withoutPaymentsAutoAllow,
  type AutoAllow,
} from "../../core/schemas/autoAllow";
import { isPlainObject } from "../../core/guards";

export const IDENTITY_METHODS = ["passkey", "google", "password", "email_code"] as const;
export type IdentityMethod = (typeof IDENTITY_METHODS)[number];
/** Offered when the service asks for a confirmation without a usable list. */
const FALLBACK_METHODS: IdentityMethod[] = ["passkey", "password", "email_code"];

/** The user's automatic approvals, payments always off; the default when missing or invalid. */
export function readAutoAllow(settings: unknown): AutoAllow {
  const parsed = AutoAllowSchema.safeParse(isPlainObject(settings) ? settings.autoAllow : undefined);
  return parsed.success ? withoutPaymentsAutoAllow(parsed.data) : AUTO_ALLOW_DEFAULT;
}

export function autoAllowCheckbox(settings: AutoAllow, action: string): { checked: boolean; disabled: boolean } {
  if (isNeverAutoAllowed(action)) return { checked: false, disabled: true };
  return { checked: isActionAutoAllowed(settings, action), disabled: settings.all };
}

export function setAutoAllowAction(settings: AutoAllow, action: string, on: boolean): AutoAllow {
  return { ...settings, actions: { ...settings.actions, [action]: isNeverAutoAllowed(action) ? false : on } };
}

export const setAutoAllowAll = (settings: AutoAllow, on: boolean): AutoAllow => ({ ...settings, all: on });

export const countAutoAllowed = (settings: AutoAllow): number => AUTO_ALLOW_ACTIONS.filter((a) => isActionAutoAllowed(settings, a)).length;

export type Proof = { password: string } | { code: string } | { proof: unknown };

export type SaveResult = { ok: true; settings: Record<string, unknown> } | { ok: false; confirm: true; methods: IdentityMethod[] } | { ok: false; confirm?: false; error: unknown };

export interface SettingsPatcher {
  patch(body: Record<string, unknown>): Promise<unknown>;
}

/** The methods of a "reauth_required" answer that this app knows, in its order. */
export function confirmMethods(details: unknown): IdentityMethod[] {
  const listed = isPlainObject(details) && Array.isArray(details.methods) ? (details.methods as unknown[]) : [];
  const known = IDENTITY_METHODS.filter((m) => listed.includes(m));
  return known.length ? known : FALLBACK_METHODS;
}

export async function saveAutoAllow(patcher: SettingsPatcher, prev: AutoAllow, next: AutoAllow, proof?: Proof): Promise<SaveResult> {
  try {
    const answer = await patcher.patch({ autoAllow: next, ...proof });
    return { ok: true, settings: isPlainObject(answer) ? answer : {} };
  } catch (error) {
    // Narrowing never needs a confirmation: asked for one anyway, it is a plain failure.
    if (error instanceof AmbrelApiError && error.code === "reauth_required" && widensAutoAllow(prev, next)) {
      return { ok: false, confirm: true, methods: confirmMethods(error.details) };
    }
    return { ok: false, error };
  }
}

/** Keeps the digits of a typed code, at most six. */
export const codeDigits = (text: string): string => text.replace(/\D/g, "").slice(0, 6);
