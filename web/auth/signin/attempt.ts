// The application's outside sign-in in progress: a random value made for each attempt, kept in
// this page's memory only. The service returns it in the "auth" link, and the callback finishes
// a sign-in only when the link carries the value of the attempt this window started, so a link
// that another program or web page fires cannot sign the user into some other account.

let pending: string | null = null;

export function beginAttempt(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  pending = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return pending;
}

/** Whether `given` is the value of the attempt in progress. */
export const isAttempt = (given: string | null): boolean => pending !== null && given === pending;

/** The attempt's value when `given` is it; the attempt ends either way. */
export function takeAttempt(given: string | null): string | null {
  const expected = pending;
  pending = null;
  return expected !== null && given === expected ? expected : null;
}

/** Ends the attempt when it is still this one (a newer attempt stays). */
export function dropAttempt(value: string): void {
  if (pending === value) pending = null;
}
