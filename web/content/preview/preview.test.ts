import { describe, expect, it } from "vitest";
import { makeZip } from "../../../tests/fakes/service/src/files/makers";
import { previewBody, type BodyChoice } from "./body";
import { INLINE_CODE_MAX, codeFence, codeLang, showsCode } from "./code";
import { chooseWidth } from "./ImageBody";
import { arrowStep, swipeStep } from "./swipe";
import { columnWidths, decodeText, parseDelimited, prettyJson, sandboxedHtml } from "./text";
import { ZIP_TAIL, readZipListing } from "./zip";

const MB = 1_048_576;

describe("the body a file gets", () => {
  const cases: [string, { name: string; size?: number; mime?: string; kind?: "code" }, BodyChoice][] = [
    ["a 5 MB Markdown file is too large", { name: "notes.md", size: 5_000_000 }, { body: "fallback", reason: "tooLarge" }],
    ["Markdown up to 4 MiB renders", { name: "notes.markdown", size: 4 * MB }, { body: "markdown", limit: 4 * MB }],
    ["Markdown of unknown size renders (its reading holds the limit)", { name: "notes.md" }, { body: "markdown", limit: 4 * MB }],
    ["a 1.1 MB text file shows its first 1 MB", { name: "server.log", size: 1_100_000 }, { body: "text", limit: MB }],
    ["HTML over 1 MiB is too large", { name: "page.htm", size: MB + 1 }, { body: "fallback", reason: "tooLarge" }],
    ["HTML within 1 MiB renders", { name: "page.html", size: 9_000 }, { body: "html", limit: MB }],
    ["a ZIP archive lists, whatever its size", { name: "a.zip", size: 900 * MB }, { body: "archive" }],
    ["an EPUB over 100 MiB is too large", { name: "book.epub", size: 104_857_601 }, { body: "fallback", reason: "tooLarge" }],
    ["a picture", { name: "photo.HEIC", size: 10 }, { body: "image" }],
    ["a picture known by its type", { name: "upload", mime: "image/webp" }, { body: "image" }],
    ["audio", { name: "tone.flac" }, { body: "audio" }],
    ["video", { name: "clip.webm" }, { body: "video" }],
    ["CSV is text, not a spreadsheet", { name: "budget.csv", size: 10 }, { body: "text", limit: MB }],
    ["code is text", { name: "main.rs" }, { body: "text", limit: MB }],
    ["a kind given by the service wins", { name: "Makefile", kind: "code" }, { body: "text", limit: MB }],
    ["a PDF", { name: "report.pdf", size: 200_000 }, { body: "pdf", limit: 104_857_600 }],
    ["an office document is converted to PDF", { name: "plan.docx" }, { body: "pdf", limit: 104_857_600 }],
    ["a presentation too", { name: "deck.key" }, { body: "pdf", limit: 104_857_600 }],
    ["a PDF over 100 MiB is too large", { name: "scan.pdf", size: 104_857_601 }, { body: "fallback", reason: "tooLarge" }],
    ["a spreadsheet the service cannot convert has no preview", { name: "old.123", mime: "application/vnd.ms-excel" }, { body: "fallback", reason: "noPreview" }],
    ["anything else has no preview", { name: "setup.exe", size: 10 }, { body: "fallback", reason: "noPreview" }],
  ];
  it.each(cases)("%s", (_, item, choice) => expect(previewBody(item)).toEqual(choice));
});

describe("ZIP listings", () => {
  const zip = (n: number, options: Parameters<typeof makeZip>[1] = {}) =>
    new Uint8Array(makeZip([{ name: "docs/" }, ...Array.from({ length: n }, (_, i) => ({ name: `docs/file-${i}.txt`, data: Buffer.from(`body ${i}`) }))], options));
  const tailOf = (bytes: Uint8Array) => bytes.subarray(Math.max(0, bytes.length - ZIP_TAIL));

  it("lists names, sizes and folders, in UTF-8", () => {
    const bytes = new Uint8Array(makeZip([{ name: "photos/" }, { name: "photos/café.jpg", data: Buffer.alloc(300, 1) }]));
    expect(readZipListing(bytes, bytes.length)).toEqual({
      ok: true,
      total: 2,
      cut: false,
      entries: [
        { name: "photos/", size: 0, packed: 0, folder: true, method: 0, offset: 0 },
        { name: "photos/café.jpg", size: 300, packed: 300, folder: false, method: 0, offset: 30 + "photos/".length },
      ],
    });
  });

  it("finds the directory past a comment near 64 KB, even one that holds the record's signature", () => {
    const comment = "PK\u0005\u0006" + "c".repeat(65_000);
    const bytes = zip(3, { comment });
    const listing = readZipListing(bytes, bytes.length);
    expect(listing.ok && listing.entries.map((e) => e.name)).toEqual(["docs/", "docs/file-0.txt", "docs/file-1.txt", "docs/file-2.txt"]);
  });

  it("shows the first 500 entries of a longer archive and says it is cut", () => {
    const bytes = zip(700);
    const listing = readZipListing(tailOf(bytes), bytes.length);
    expect(listing.ok && [listing.entries.length, listing.total, listing.cut]).toEqual([500, 701, true]);
  });

  it.each([
    ["a ZIP64 archive", () => zip(2, { zip64: true }), "zip64"],
    ["a file that is not an archive", () => new Uint8Array(5_000).fill(7), "not_zip"],
  ])("falls back for %s", (_, make, reason) => {
    const bytes = make();
    expect(readZipListing(bytes, bytes.length)).toEqual({ ok: false, reason });
  });

  it("falls back when the directory starts before the bytes read", () => {
    const big = new Uint8Array(makeZip(Array.from({ length: 4_000 }, (_, i) => ({ name: `a-rather-long-folder-name/and-a-long-file-name-${i}.txt` }))));
    expect(big.length).toBeGreaterThan(ZIP_TAIL);
    expect(readZipListing(tailOf(big), big.length)).toEqual({ ok: false, reason: "outside" });
  });
});

describe("text", () => {
  it("drops a character cut in half at the end, and only when the file was cut", () => {
    const bytes = new TextEncoder().encode("añ€😀");
    expect(decodeText(bytes.subarray(0, bytes.length - 1), true)).toBe("añ€");
    expect(decodeText(bytes.subarray(0, 4), true)).toBe("añ");
    expect(decodeText(bytes, true)).toBe("añ€😀");
    expect(decodeText(bytes.subarray(0, bytes.length - 1), false)).toBe("añ€\uFFFD");
  });

  it("pretty-prints whole JSON up to its character limit", () => {
    expect(prettyJson('{"a":[1,{"b":null}]}', false)).toBe('{\n  "a": [\n    1,\n    {\n      "b": null\n    }\n  ]\n}');
    expect(prettyJson('{"a":1}', true)).toBeNull();
    expect(prettyJson("{nope", false)).toBeNull();
    // The limit counts characters, not UTF-16 units: 262,146 characters in 524,290 units pass.
    expect(prettyJson(`"${"😀".repeat(262_144)}"`, false) === null).toBe(false);
    expect(prettyJson(`"${"a".repeat(524_287)}"`, false) === null).toBe(true);
  });

  it("reads delimited rows with quoted delimiters, line breaks and doubled quotes", () => {
    expect(parseDelimited('a,"b, c","say ""hi"""\r\n1,"two\nlines",\n', ",")).toEqual([
      ["a", "b, c", 'say "hi"'],
      ["1", "two\nlines", ""],
    ]);
    expect(parseDelimited("x\ty\n1\t2", "\t")).toEqual([
      ["x", "y"],
      ["1", "2"],
    ]);
  });

  it("sizes columns from the first 200 rows, 3 to 40 characters plus 2", () => {
    const rows = [["a", "x".repeat(90), "mid-size"], ...Array.from({ length: 300 }, (_, i) => ["b", "y", i === 250 ? "z".repeat(30) : "c"])];
    expect(columnWidths(rows)).toEqual([5, 42, 10]);
  });

  it("gives an HTML file a policy that loads nothing, ahead of its own markup", () => {
    const doc = sandboxedHtml('\uFEFF<!DOCTYPE html><html><script src="https://x.example/a.js"></script>');
    expect(doc.startsWith('<!doctype html><meta http-equiv="Content-Security-Policy" content="default-src \'none\';')).toBe(true);
    expect(doc.match(/doctype/gi)).toHaveLength(1);
    expect(doc.endsWith('<html><script src="https://x.example/a.js"></script>')).toBe(true);
  });
});

describe("inline code", () => {
  it.each([
    ["main.py", 100, "python", true],
    ["App.tsx", INLINE_CODE_MAX, "tsx", true],
    ["big.js", INLINE_CODE_MAX + 1, "javascript", false],
    ["empty.go", 0, "go", false],
    ["README.md", 10, "markdown", false],
    ["notes.txt", 10, "text", false],
    ["src/Dockerfile", 10, "dockerfile", true],
    ["photo.png", 10, null, false],
    ["x.constructor", 10, null, false],
    ["x.__proto__", 10, null, false],
    ["constructor", 10, null, false],
  ])("%s of %i bytes: %s, shown %s", (name, size, lang, shown) => {
    expect(codeLang(name)).toBe(lang);
    expect(showsCode(name, size)).toBe(shown);
  });

  it("fences the text with more backticks than any run inside it", () => {
    expect(codeFence("x = 1", "python")).toBe("```python\nx = 1\n```\n");
    expect(codeFence("a ```` b\n", null)).toBe("`````\na ```` b\n`````\n");
  });
});

describe("moving between files and the picture's width", () => {
  it.each([
    [-60, 10, 300, false, 1],
    [60, 10, 300, false, -1],
    [-60, 10, 300, true, -1],
    [-55, 0, 100, false, 0], // too short
    [-60, 31, 100, false, 0], // not twice as wide as tall
    [-200, 0, 701, false, 0], // too slow
  ])("a swipe of %i × %i px in %i ms (right to left %s) moves %i", (dx, dy, ms, rtl, step) => expect(swipeStep(dx, dy, ms, rtl)).toBe(step));

  it("turns the arrows round in right-to-left layouts", () => {
    expect([arrowStep("ArrowRight", false), arrowStep("ArrowLeft", false), arrowStep("ArrowRight", true), arrowStep("Enter", false)]).toEqual([1, -1, -1, 0]);
  });

  it.each([
    [1280, 1, null, 2048],
    [1000, 1, null, 1024],
    [800, 2, null, 2048],
    [400, 5, null, 2048], // the ratio counts up to 3
    [1280, 2, 600, 600], // never beyond the picture's own width
    [1280, 1, 3000, 2048],
  ])("a screen of %i px at ratio %i, a picture of %s px: %i", (long, ratio, own, width) => expect(chooseWidth(long, ratio, own)).toBe(width));
});
