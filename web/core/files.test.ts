import { describe, expect, it } from "vitest";
import { diffStats, fileKind, FILE_ID_PATTERN, meaningfulChanges, mimeOf } from "./files";

describe("fileKind", () => {
  it.each([
    ["NOTES.MD", null, "text"],
    ["photo.JPEG", "application/octet-stream", "image"],
    ["budget", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "spreadsheet"],
    ["budget", "application/vnd.ms-excel", "spreadsheet"],
    ["deck", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "presentation"],
    ["letter", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document"],
    ["letter", "application/vnd.oasis.opendocument.text", "document"],
    ["scan", "application/pdf", "pdf"],
    ["backup", "application/x-7z-compressed", "archive"],
    ["feed", "application/rss+xml", "data"],
    ["readme", "text/plain", "text"],
    ["table", "text/csv", "spreadsheet"],
    ["part.stl", null, "model3d"],
    ["app.tsx", null, "code"],
    ["rows.jsonl", null, "data"],
    ["font.woff2", null, "font"],
    ["archive.tar.gz", null, "archive"],
    ["strange.xyz", "", "other"],
    [null, undefined, "other"],
  ])("%s (%s) is %s", (name, mime, want) => {
    expect(fileKind(name, mime)).toBe(want);
  });

  it("mimeOf prefers the given type, then the client's table", () => {
    expect(mimeOf("a.heic", "image/x-custom")).toBe("image/x-custom");
    expect(mimeOf("a.HEIC")).toBe("image/heic");
    expect(mimeOf("a.md", "")).toBe("text/markdown");
    expect(mimeOf("a.unknown")).toBe("");
  });

  it("FILE_ID_PATTERN takes only platform file ids", () => {
    expect(FILE_ID_PATTERN.test("f_abcdefghijklmnopqrst")).toBe(true);
    expect(FILE_ID_PATTERN.test("f_abcdefghijklmnopqrs1")).toBe(false);
    expect(FILE_ID_PATTERN.test("f_abcdefghijklmnopqrstu")).toBe(false);
  });
});

describe("changes", () => {
  it("keeps the changes worth showing", () => {
    const files = [
      { path: "src/app.ts", added: 3, removed: 1 },
      { path: "build/out.js", added: 10, removed: 0 },
      { path: "pkg/node_modules/x/index.js", added: 1 },
      { path: "Output/report.txt", added: 2 },
      { path: "logo.png", added: 0, removed: 0, binary: true },
      { path: "notes/old.md", added: 0, removed: 0, status: "deleted" },
      { path: "notes/same.md", added: 0, removed: 0 },
      { path: "dist.md", added: 1 },
    ];
    expect(meaningfulChanges(files).map((f) => f.path)).toEqual(["src/app.ts", "notes/old.md", "dist.md"]);
    expect(diffStats({ files })).toEqual({ files: 8, added: 17, removed: 1 });
  });
});
