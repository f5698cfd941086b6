// The workbench's "Remaining" meters: when a usage window resets, and when what is left is low.

/** Below this share left, a meter is marked low. */
export const LOW_REMAINING = 20;

export type ResetIn = { unit: "minutes"; minutes: number } | { unit: "hours"; hours: number; minutes: number } | { unit: "days"; days: number; hours: number };

/** How long until a reset: minutes under an hour, hours and minutes under a day, else days and hours. */
export function resetIn(resetsAt: string, now: number): ResetIn | null {
  const at = Date.parse(resetsAt);
  if (!Number.isFinite(at)) return null;
  const minutes = Math.max(0, Math.ceil((at - now) / 60_000));
  if (minutes < 60) return { unit: "minutes", minutes };
  if (minutes < 24 * 60) return { unit: "hours", hours: Math.floor(minutes / 60), minutes: minutes % 60 };
  const hours = Math.floor(minutes / 60);
  return { unit: "days", days: Math.floor(hours / 24), hours: hours % 24 };
}
