// Local-storage keys that hold the signed-in user's own data: cleared at sign-out, and kept apart
// per server when the server is switched.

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
