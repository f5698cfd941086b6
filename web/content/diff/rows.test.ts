import { describe, expect, it } from "vitest";
import { parseDiff, type DiffLine } from "./parse";
import { diffRows, foldKey, foldRanges, pairLines, rowHeight, type DiffRow } from "./rows";

/** Lines from a compact picture: "c" context, "a" addition, "d" deletion. */
const lines = (picture: string): DiffLine[] =>
  [...picture].map((c, i) => ({ kind: c === "a" ? "add" : c === "d" ? "del" : "ctx", text: `${c}${i}`, oldNo: c === "a" ? null : i, newNo: c === "d" ? null : i }));

describe("foldRanges", () => {
  it.each([
    ["ten context lines between two changes fold to 3 + 4 + 3", "d" + "c".repeat(10) + "a", [[4, 8]]],
    ["seven stay open", "d" + "c".repeat(7) + "a", []],
    ["eight fold two", "d" + "c".repeat(8) + "a", [[4, 6]]],
    ["a run at the start keeps nothing before it", "c".repeat(9) + "a", [[0, 6]]],
    ["a run at the end keeps nothing after it", "a" + "c".repeat(9), [[4, 10]]],
    ["a hunk of context only folds whole", "c".repeat(8), [[0, 8]]],
    ["two runs", "a" + "c".repeat(8) + "d" + "c".repeat(10), [[4, 6], [13, 20]]],
  ])("%s", (_, picture, ranges) => {
    expect(foldRanges(lines(picture))).toEqual(ranges);
  });
});

describe("pairLines", () => {
  it.each([
    ["three deletions and one addition: two empty right cells", "ddda", [[0, 3], [1, null], [2, null]]],
    ["context beside itself, additions alone", "caac", [[0, 0], [null, 1], [null, 2], [3, 3]]],
    ["deletions after additions are a block of their own", "adcda", [[null, 0], [1, null], [2, 2], [3, 4]]],
  ])("%s", (_, picture, pairs) => {
    expect(pairLines(lines(picture)).map((p) => [p.leftIdx, p.rightIdx])).toEqual(pairs);
    for (const p of pairLines(lines(picture))) {
      expect(p.left?.kind ?? "del").not.toBe("add");
      expect(p.right?.kind ?? "add").not.toBe("del");
    }
  });
});

describe("diffRows", () => {
  const text = [
    "diff --git a/a.ts b/a.ts",
    "--- a/a.ts",
    "+++ b/a.ts",
    "@@ -1,12 +1,12 @@",
    "-x",
    ...Array.from({ length: 10 }, (_, i) => ` same ${i}`),
    "+y",
    " end",
    "diff --git a/b.png b/b.png",
    "Binary files a/b.png and b/b.png differ",
    "diff --git a/c.ts b/c.ts",
    "--- a/c.ts",
    "+++ b/c.ts",
    "@@ -1 +1 @@",
    "-old",
    "+new",
    "",
  ].join("\n");
  const files = parseDiff(text);
  const picture = (rows: DiffRow[]) =>
    rows.map((r) => (r.t === "line" ? r.line.kind : r.t === "pair" ? `${r.left?.kind ?? "_"}|${r.right?.kind ?? "_"}` : r.t === "fold" ? `fold${r.count}` : r.t)).join(" ");

  it("folds unified rows, opens a fold by its key and shows collapsed and binary files by their row", () => {
    const rows = diffRows(files, { mode: "unified" });
    expect(picture(rows)).toBe("file hunk del ctx ctx ctx fold4 ctx ctx ctx add ctx file file hunk del add");
    const fold = rows.find((r) => r.t === "fold")!;
    expect(fold).toMatchObject({ file: 0, hunk: 0, from: 4, count: 4 });

    const opened = diffRows(files, { mode: "unified", opened: new Set([foldKey(0, 0, 4)]) });
    expect(opened.filter((r) => r.t === "line").map((r) => (r as { lineIdx: number }).lineIdx)).toEqual([...Array(13).keys(), 0, 1]);

    expect(picture(diffRows(files, { mode: "unified", collapsedFiles: new Set([0, 2]) }))).toBe("file file file");
  });

  it("pairs split rows around the same folds", () => {
    expect(picture(diffRows(files, { mode: "split" }))).toBe("file hunk del|_ ctx|ctx ctx|ctx ctx|ctx fold4 ctx|ctx ctx|ctx ctx|ctx _|add ctx|ctx file file hunk del|add");
  });

  it("gives every kind of row its height", () => {
    const heights = Object.fromEntries(diffRows(files, { mode: "split" }).concat(diffRows(files, { mode: "unified" })).map((r) => [r.t, rowHeight(r)]));
    expect(heights).toEqual({ file: 40, hunk: 28, fold: 26, line: 22, pair: 22 });
  });
});
