// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { onFilePage, requestFilePage } from "./file-page";

describe("asking a PDF's reader for a page", () => {
  it("goes to the reader of that file only, and once", () => {
    expect(requestFilePage("f_a", 3)).toBe(false);
    const seen: string[] = [];
    const offA = onFilePage("f_a", (p) => seen.push(`a${p}`));
    const offA2 = onFilePage("f_a", (p) => seen.push(`a2-${p}`));
    const offB = onFilePage("f_b", (p) => seen.push(`b${p}`));
    expect(requestFilePage("f_a", 4)).toBe(true);
    expect(requestFilePage("f_c", 1)).toBe(false);
    offA();
    offA2();
    offB();
    expect(requestFilePage("f_b", 2)).toBe(false);
    expect(seen).toEqual(["a4"]);
  });
});
