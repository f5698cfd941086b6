// Highlighting a diff a window at a time: the hunks wanted last come next, one batch in flight,
// each hunk once; a hunk without a language is final at once; a failure leaves lines plain.
import { describe, expect, it } from "vitest";
import { BATCH_CHARS, DiffHighlights } from "./highlights";
import type { HighlightSide } from "./markup";
import { parseDiff } from "./parse";

/** `files` files of `hunks` hunks of two lines each (a deletion and an addition), the first `plain` ones without a language. */
function diff(files: number, hunks: number, { plain = 0, width = 10 } = {}) {
  const out: string[] = [];
  for (let f = 0; f < files; f++) {
    const path = f < plain ? `notes${f}.txt` : `src/f${f}.ts`;
    out.push(`diff --git a/${path} b/${path}`, `--- a/${path}`, `+++ b/${path}`);
    for (let h = 0; h < hunks; h++) out.push(`@@ -${h * 10 + 1} +${h * 10 + 1} @@`, `-old${f}_${h}${"x".repeat(width)}`, `+now${f}_${h}`);
  }
  return parseDiff(out.join("\n") + "\n");
}

/** A stand-in highlighter: each call waits for the test; answers each line wrapped in <b>. */
function stand() {
  const calls: { sides: HighlightSide[]; answer(ok?: boolean): Promise<void> }[] = [];
  const run = (sides: HighlightSide[]) =>
    new Promise<string[][]>((resolve, reject) => {
      calls.push({
        sides,
        answer: async (ok = true) => {
          if (ok) resolve(sides.map((s) => s.text.split("\n").map((l) => `<b>${l}</b>`)));
          else reject(new Error("no"));
          // Lets the highlighter settle and ask for its next batch.
          await new Promise((r) => setTimeout(r, 0));
        },
      });
    });
  return { calls, run };
}

const texts = (sides: HighlightSide[]) => sides.map((s) => s.text);

describe("a diff highlighted a window at a time", () => {
  it("asks for what is wanted last, one batch at a time, and each hunk once", async () => {
    const files = diff(3, 1);
    const { calls, run } = stand();
    const h = new DiffHighlights(files, run);
    let changes = 0;
    h.subscribe(() => changes++);
    h.want([{ file: 0, hunk: 0 }]);
    // A scroll while the first batch is out: the new place comes next, the old wish is dropped.
    h.want([{ file: 2, hunk: 0 }], [{ file: 0, hunk: 0 }]);
    h.want([{ file: 1, hunk: 0 }]);
    expect([calls.map((c) => texts(c.sides)), h.busy(), h.firstScreenMs()]).toEqual([[["old0_0xxxxxxxxxx", "now0_0"]], true, null]);
    await calls[0]!.answer();
    expect([h.done({ file: 0, hunk: 0 }), files[0]!.hunks[0]!.lines.map((l) => l.html), changes]).toEqual([true, ["<b>old0_0xxxxxxxxxx</b>", "<b>now0_0</b>"], 1]);
    expect(calls.map((c) => texts(c.sides)[1])).toEqual(["now0_0", "now1_0"]);
    await calls[1]!.answer();
    // The screen now in view showed highlighted with the second batch.
    expect([h.busy(), h.firstScreenMs()! > 0]).toEqual([false, true]);
    h.want([{ file: 0, hunk: 0 }], [{ file: 1, hunk: 0 }]);
    expect([calls.length, h.done({ file: 2, hunk: 0 }), h.version()]).toEqual([2, false, 2]);
  });

  it("fills a batch up to its size, nearest first, and takes a hunk without a language as final", async () => {
    const width = BATCH_CHARS / 4;
    const files = diff(1 + 5, 1, { plain: 1, width });
    const { calls, run } = stand();
    const h = new DiffHighlights(files, run);
    h.want([0, 1, 2, 3, 4, 5].map((file) => ({ file, hunk: 0 })));
    expect([h.done({ file: 0, hunk: 0 }), calls[0]!.sides.length / 2]).toEqual([true, 4]);
    expect(calls[0]!.sides.map((s) => s.lang)).toEqual(Array(8).fill("typescript"));
    await calls[0]!.answer();
    expect(calls.map((c) => c.sides[1]!.text)).toEqual(["now1_0", "now5_0"]);
  });

  it("leaves lines plain when highlighting fails, and drops markup that comes after the view left", async () => {
    const files = diff(2, 1);
    const { calls, run } = stand();
    const h = new DiffHighlights(files, run);
    h.want([{ file: 0, hunk: 0 }]);
    await calls[0]!.answer(false);
    h.want([{ file: 0, hunk: 0 }, { file: 1, hunk: 0 }]);
    expect([h.done({ file: 0, hunk: 0 }), files[0]!.hunks[0]!.lines[0]!.html, calls.length]).toEqual([true, undefined, 2]);
    h.close();
    await calls[1]!.answer();
    expect([h.done({ file: 1, hunk: 0 }), files[1]!.hunks[0]!.lines[0]!.html]).toEqual([false, undefined]);
  });
});
