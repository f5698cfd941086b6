import { describe, expect, it } from "vitest";
import { checkFiles, isLargePaste, pastedName, refusalLines, shortName, suggestionKeys } from "./files";

describe("attaching", () => {
  it("keeps 20 of 25 files and says 5 were left out", () => {
    const files = Array.from({ length: 25 }, (_, i) => ({ name: `f${i}.txt`, size: 10 }));
    const { accepted, refused } = checkFiles(files, 0);
    expect(accepted).toHaveLength(20);
    expect(refusalLines(refused)).toEqual([{ key: "limit", params: { max: 20, count: 5 } }]);
  });

  it("counts what is already attached, and refuses big and empty files before the limit", () => {
    const files = [
      { name: "huge.iso", size: 536_870_913 },
      { name: "empty.txt", size: 0 },
      { name: "a.txt", size: 1 },
      { name: "b.txt", size: 1 },
    ];
    const { accepted, refused } = checkFiles(files, 19);
    expect(accepted.map((f) => f.name)).toEqual(["a.txt"]);
    expect(refusalLines(refused)).toEqual([
      { key: "tooBigOne", params: { name: "huge.iso", size: "512 MB" } },
      { key: "emptyOne", params: { name: "empty.txt" } },
      { key: "limit", params: { max: 20, count: 1 } },
    ]);
  });

  it("shortens names in the middle, keeping the extension", () => {
    expect(shortName("short.pdf")).toBe("short.pdf");
    const long = shortName("a very long quarterly report for the whole team.pdf");
    expect([...long]).toHaveLength(32);
    expect(long.endsWith(".pdf")).toBe(true);
    expect(long).toContain("…");
  });

  it("offers image prompts only when every file is an image, and the PDF summary for a PDF", () => {
    expect(suggestionKeys([{ name: "a.heic" }, { name: "b", mime: "image/png" }]).map((s) => s.label)).toEqual(["whatIs", "copyText", "calendar", "amounts"]);
    expect(suggestionKeys([{ name: "a.png" }, { name: "r.pdf", mime: "application/pdf" }])[0]).toEqual({ label: "summarize", prompt: "summarizePdfPrompt" });
    expect(suggestionKeys([{ name: "notes.txt" }])[0]!.prompt).toBe("summarizePrompt");
  });
});

describe("pasted image names", () => {
  const at = new Date(2026, 0, 5, 9, 4, 7);
  it.each([
    ["", "image/png", "Pasted image 2026-01-05 at 09.04.07.png"],
    ["image.png", "image/png", "Pasted image 2026-01-05 at 09.04.07.png"],
    ["image.JPEG", "image/jpeg", "Pasted image 2026-01-05 at 09.04.07.jpg"],
    ["image.tif", "image/tiff", "Pasted image 2026-01-05 at 09.04.07.tiff"],
    ["image.gif", "image/x-unknown", "Pasted image 2026-01-05 at 09.04.07.gif"],
    ["", "image/x-unknown", "Pasted image 2026-01-05 at 09.04.07.png"],
    ["holiday.png", "image/png", "holiday.png"],
    ["image.svg", "image/svg+xml", "image.svg"],
    ["", "application/pdf", "file"],
  ])("%s (%s) → %s", (name, mime, want) => {
    expect(pastedName(name, mime, at)).toBe(want);
  });
});

describe("large pastes", () => {
  it.each([
    ["400 lines", "line\n".repeat(400), false],
    ["401 lines", "line\n".repeat(401), true],
    ["32,768 characters", "x".repeat(32_768), false],
    ["32,769 characters", "x".repeat(32_769), true],
  ])("%s", (_, text, large) => {
    expect(isLargePaste(text)).toBe(large);
  });
});
