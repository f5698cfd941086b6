// The learning API, bound to the platform client. Only the learner profile so far: sign-in
// records the learning role chosen on the way in; the study pages bring the rest.

import type { AmbrelClient } from "../core/client/client";
import { get, send } from "../core/client/methods/shared";

export type EduRole = "student" | "teacher" | "school" | "guardian";

export interface EduProfile {
  role: EduRole | null;
  level: "middle" | "high" | "college" | "grad" | "pro" | null;
  subjects: string[];
  under13: boolean;
  onboarded: boolean;
}

/** What a profile patch may hold, and nothing else. */
export type EduProfilePatch = Partial<Pick<EduProfile, "role" | "level" | "subjects" | "under13" | "onboarded">>;

export function eduApi(client: AmbrelClient) {
  return {
    profile: () => get<EduProfile>(client, "api", "/v1/edu/profile"),
    updateProfile: (patch: EduProfilePatch) => send<EduProfile>(client, "PATCH", "api", "/v1/edu/profile", patch),
  };
}
