// Fractional sort keys for to-dos (a key strictly between two neighbours, so a move rewrites one
// record) and the temporary ids of records the service has not confirmed yet.

export const KEY_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
const BASE = KEY_DIGITS.length;

const digit = (c: string): number => KEY_DIGITS.indexOf(c);

/**
 * A key that sorts strictly between `a` and `b` (null: no bound). Keys made here never end in
 * "0", so there is always room for another one between any two of them. Two equal neighbours
 * (two devices that added at the same moment) give a key after both, so a row can still be
 * placed between them.
 */
export function keyBetween(a: string | null, b: string | null): string {
  if (a !== null && b !== null && a > b) throw new Error("keyBetween: a must sort before b");
  if (a !== null && a === b) return between(a, null);
  return between(a ?? "", b);
}

function between(a: string, b: string | null): string {
  if (b !== null) {
    // The common prefix, reading a missing character of `a` as "0".
    let n = 0;
    while (n < b.length && (a[n] ?? "0") === b[n]) n++;
    if (n > 0) return b.slice(0, n) + between(a.slice(n), b.slice(n));
  }
  const low = a ? digit(a[0] as string) : 0;
  const high = b !== null && b !== "" ? digit(b[0] as string) : BASE;
  if (high - low > 1) return KEY_DIGITS[Math.floor((low + high) / 2)] as string;
  if (b !== null && b.length > 1) return b[0] as string;
  return (KEY_DIGITS[low] as string) + between(a.slice(1), null);
}

let counter = 0;

/** "tmp" for events, "todo" for to-dos: the prefix, "_", the time and a counter, in base 36. */
export function temporaryId(prefix: "tmp" | "todo", now: number = Date.now()): string {
  return `${prefix}_${now.toString(36)}${(counter++).toString(36)}`;
}
