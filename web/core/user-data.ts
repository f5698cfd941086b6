// Local-storage keys that hold the signed-in user's own data: cleared at sign-out, and kept apart
// per server when the server is switched.

import { HANDLED_KEY } from "./session/credentials";

export const USER_DATA_PREFIXES = [
  "ferolt:draft:",
  "ferolt:outbox",
  "ferolt:edu-chat:",
  "ferolt:notes",
  "ferolt:workspace:",
  "ferolt:work:",
  "ferolt:time",
  "quarn:starters:",
  "quarn:workspaces:",
] as const;

/** Whether a local-storage key holds the signed-in user's own data. */
export const isUserDataKey = (key: string): boolean => key === HANDLED_KEY || USER_DATA_PREFIXES.some((p) => key.startsWith(p));
