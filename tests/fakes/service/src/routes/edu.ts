// The learner profile that sign-in and onboarding set: the learning role, level and subjects.
// A patch holds only these fields, each checked as the service's schema does.

import { invalid } from "../http";
import type { EduProfile } from "../state";
import { route, type Route } from "./types";

const ROLES = ["student", "teacher", "school", "guardian"];
const LEVELS = ["middle", "high", "college", "grad", "pro"];
const SUBJECTS_MAX = 12;
const SUBJECT_MAX = 60;

const EMPTY: EduProfile = { role: null, level: null, subjects: [], under13: false, onboarded: false };

function applyPatch(profile: EduProfile, patch: Record<string, unknown>): EduProfile {
  const bad: string[] = [];
  const next = { ...profile };
  for (const [key, value] of Object.entries(patch)) {
    if (key === "role" && (value === null || ROLES.includes(value as string))) next.role = value as EduProfile["role"];
    else if (key === "level" && (value === null || LEVELS.includes(value as string))) next.level = value as EduProfile["level"];
    else if (key === "subjects" && Array.isArray(value) && value.length <= SUBJECTS_MAX && value.every((s) => typeof s === "string" && s.trim().length >= 1 && s.trim().length <= SUBJECT_MAX))
      next.subjects = value.map((s: string) => s.trim());
    else if ((key === "under13" || key === "onboarded") && typeof value === "boolean") next[key] = value;
    else bad.push(key);
  }
  if (bad.length) throw invalid(bad);
  return next;
}

export const eduRoutes: Route[] = [
  route("api", "GET", "/v1/edu/profile", true, (_ctx, { state }, who) => ({ json: state.eduProfiles.get(who!.user.id) ?? EMPTY })),

  route("api", "PATCH", "/v1/edu/profile", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const profile = applyPatch(state.eduProfiles.get(who!.user.id) ?? EMPTY, body);
    state.eduProfiles.set(who!.user.id, profile);
    return { json: profile };
  }),
];
