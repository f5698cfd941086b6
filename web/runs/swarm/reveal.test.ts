import { expect, it } from "vitest";
import { revealStep } from "./reveal";

const text = "word ".repeat(400);
const base = { text, streaming: true, elapsedMs: 16, sinceStartMs: null };

it.each([
  ["a small gap moves a character or two, to the end of the word", { ...base, shown: 0, length: 10 }, 4],
  ["a big gap while streaming races ahead", { ...base, shown: 0, length: 2000 }, 204],
  ["after the stream ends it speeds up", { ...base, streaming: false, shown: 0, length: 100 }, 9],
  ["a long pause counts as 100 ms", { ...base, streaming: false, elapsedMs: 5_000, shown: 0, length: 1000 }, 404],
  ["a text that began empty starts gently", { ...base, shown: 0, length: 2000, sinceStartMs: 16 }, 44],
  ["a shorter text clamps", { ...base, shown: 50, length: 20 }, 20],
])("%s", (_, input, want) => {
  expect(revealStep(input)).toBe(want);
});
