// Where a completed sign-in goes: the destination asked for (made safe), else the app, with the
// sign-in's notice in its query. A learning role chosen on the way in goes to the learner profile
// first.

import { eduApi } from "../../learning";
import type { AmbrelClient, SignInAnswer } from "../../core/client/client";
import { safeNextPath } from "../../core/client/helpers";
import type { RouterActions } from "../../core/router/router";
import { DRAFT_KEY, withNotice, type Mode } from "./logic";
import { writeSession } from "./storage";

export type LearningRole = "student" | "teacher";

/** The role a sign-in was started for: sign-up always sets it; sign-in only fills a profile without one. */
export interface ChosenRole {
  mode: Mode;
  role: LearningRole;
}

export function destination(next: string | null): string {
  return next ? safeNextPath(next) : "/app";
}

/** The role `for=` names, if it is a learning role. */
export const learningRole = (value: string | null): LearningRole | null => (value === "student" || value === "teacher" ? value : null);

/** Records the chosen role; a failure leaves the profile as it was and the sign-in goes on. */
export async function recordRole(client: AmbrelClient, chosen: ChosenRole): Promise<void> {
  const api = eduApi(client);
  try {
    if (chosen.mode === "signin") {
      const profile = await api.profile();
      if (profile?.role) return;
    }
    await api.updateProfile({ role: chosen.role });
  } catch {
    // The profile can be set later in onboarding.
  }
}

export async function finishSignIn(client: AmbrelClient, router: RouterActions, next: string | null, answer?: SignInAnswer | null, chosen?: ChosenRole | null): Promise<void> {
  writeSession(DRAFT_KEY, null);
  if (chosen) await recordRole(client, chosen);
  const notice = typeof answer?.notice === "string" ? answer.notice : client.lastNotice;
  client.lastNotice = null;
  router.replace(withNotice(destination(next), notice));
}

/** The role kept across an outside sign-in ("signup:student"), when its parts are valid. */
export function parseChosenRole(text: string | null): ChosenRole | null {
  const [mode, role, ...rest] = (text ?? "").split(":");
  const valid = learningRole(role ?? null);
  return (mode === "signin" || mode === "signup") && valid && rest.length === 0 ? { mode, role: valid } : null;
}
