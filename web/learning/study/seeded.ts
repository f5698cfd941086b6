// A random number fixed by a text, so that every device makes the same "random" choice for the
// same item (a question's shuffled order, say). Not the math core's numeric generator.

import { fnv1a } from "../../core/hash";

/** A number in [0, 1) from a text: its FNV-1a hash, then one mulberry32 step. */
export function textSeededRandom(text: string): number {
  let a = fnv1a(text) | 0;
  a = (a + 0x6d2b79f5) | 0;
  let t = Math.imul(a ^ (a >>> 15), 1 | a);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
