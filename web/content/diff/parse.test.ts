import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { hunkPatch, parseDiff, readGitPath, type DiffFile } from "./parse";

const diff = (...lines: string[]) => lines.join("\n") + "\n";

/** What a test cares about in a file: no line objects, just their kinds, text and numbers. */
const shape = (f: DiffFile) => ({
  path: f.path,
  oldPath: f.oldPath,
  status: f.status,
  binary: f.binary,
  additions: f.additions,
  deletions: f.deletions,
  hunks: f.hunks.map((h) => ({ old: [h.oldStart, h.oldCount], new: [h.newStart, h.newCount], lines: h.lines.map((l) => `${l.kind} ${l.oldNo ?? "-"} ${l.newNo ?? "-"} ${l.text}`) })),
});

describe("parseDiff", () => {
  it.each([
    [
      "a new file: the 0,0 hunk header and a new start without a count",
      diff("diff --git a/new.txt b/new.txt", "new file mode 100644", "index 0000000..ce01362", "--- /dev/null", "+++ b/new.txt", "@@ -0,0 +1 @@", "+hello"),
      [{ path: "new.txt", oldPath: undefined, status: "added", binary: false, additions: 1, deletions: 0, hunks: [{ old: [0, 0], new: [1, 1], lines: ["add - 1 hello"] }] }],
    ],
    [
      "a rename without a change has no hunks",
      diff("diff --git a/src/old name.ts b/src/new name.ts", "similarity index 100%", "rename from src/old name.ts", "rename to src/new name.ts"),
      [{ path: "src/new name.ts", oldPath: "src/old name.ts", status: "renamed", binary: false, additions: 0, deletions: 0, hunks: [] }],
    ],
    [
      "a deleted file and a binary one",
      diff(
        "diff --git a/gone.md b/gone.md",
        "deleted file mode 100644",
        "--- a/gone.md",
        "+++ /dev/null",
        "@@ -1,2 +0,0 @@",
        "-# Gone",
        "-bye",
        "diff --git a/logo.png b/logo.png",
        "index 1234..5678 100644",
        "Binary files a/logo.png and b/logo.png differ",
        "diff --git a/icon.bin b/icon.bin",
        "GIT binary patch",
        "literal 3",
        "KcmZ?wzyJUM00031",
        "",
      ),
      [
        { path: "gone.md", oldPath: undefined, status: "deleted", binary: false, additions: 0, deletions: 2, hunks: [{ old: [1, 2], new: [0, 0], lines: ["del 1 - # Gone", "del 2 - bye"] }] },
        { path: "logo.png", oldPath: undefined, status: "modified", binary: true, additions: 0, deletions: 0, hunks: [] },
        { path: "icon.bin", oldPath: undefined, status: "modified", binary: true, additions: 0, deletions: 0, hunks: [] },
      ],
    ],
    [
      // "--- old comment" is a removed SQL comment, not a file header; the marker line is no line.
      "numbers through context, a removed '-- ' line and a missing final new line",
      diff(
        "diff --git a/q.sql b/q.sql",
        "index 1234..5678 100644",
        "--- a/q.sql",
        "+++ b/q.sql",
        "@@ -10,3 +10,3 @@ select",
        " select 1;",
        "--- old comment",
        "+-- new comment",
        "\\ No newline at end of file",
      ),
      [{ path: "q.sql", oldPath: undefined, status: "modified", binary: false, additions: 1, deletions: 1, hunks: [{ old: [10, 3], new: [10, 3], lines: ["ctx 10 10 select 1;", "del 11 - -- old comment", "add - 11 -- new comment"] }] }],
    ],
    [
      // No "diff --git" line: each ---/+++ pair outside a hunk starts a file; inside one, a
      // removed "-- x" and an added "++ y" line stay lines.
      "a plain unified diff of two files",
      diff(
        "--- a/notes.txt\t2024-05-01 10:00:00.000000000 +0200",
        "+++ b/notes.txt\t2024-05-02 10:00:00.000000000 +0200",
        "@@ -1,2 +1,2 @@",
        "--- x",
        "+++ y",
        " same",
        "--- /dev/null",
        "+++ b/added.txt",
        "@@ -0,0 +1,1 @@",
        "+new",
      ),
      [
        { path: "notes.txt", oldPath: undefined, status: "modified", binary: false, additions: 1, deletions: 1, hunks: [{ old: [1, 2], new: [1, 2], lines: ["del 1 - -- x", "add - 1 ++ y", "ctx 2 2 same"] }] },
        { path: "added.txt", oldPath: undefined, status: "added", binary: false, additions: 1, deletions: 0, hunks: [{ old: [0, 0], new: [1, 1], lines: ["add - 1 new"] }] },
      ],
    ],
    ["text that is no diff", "hello\n@@ -1 +1 @@\n-a\n+b\n", []],
  ])("%s", (_, text, files) => {
    expect(parseDiff(text).map(shape)).toEqual(files);
  });

  it("keeps the header lines of each file, empty ones dropped", () => {
    const [file] = parseDiff(diff("diff --git a/a.ts b/a.ts", "index 1..2 100644", "", "--- a/a.ts", "+++ b/a.ts", "@@ -1 +1 @@", "-a", "+b"));
    expect(file!.head).toEqual(["diff --git a/a.ts b/a.ts", "index 1..2 100644", "--- a/a.ts", "+++ b/a.ts"]);
  });
});

describe("names git quotes, and the combined diff of a conflict", () => {
  const git = (cwd: string, ...args: string[]) => execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@example.com", ...args], { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

  it.each([
    ['"a/say \\"hi\\".txt"', 'a/say "hi".txt', ""],
    ['"a/tab\\there" rest', "a/tab\there", " rest"],
    ['"a/na\\303\\257ve.txt"', "a/naïve.txt", ""],
    ['"a/back\\\\slash"', "a/back\\slash", ""],
    ["a/plain name.txt", "a/plain name.txt", ""],
  ])("reads %s", (text, path, rest) => {
    expect(readGitPath(text)).toEqual({ path, rest });
  });

  it("gives quoted names (quotes, tabs, non-ASCII, renames) as the files' names, and their hunks still apply", () => {
    const dir = mkdtempSync(join(tmpdir(), "quoted-"));
    try {
      git(dir, "init", "-q");
      const names = ['say "hi".txt', "tab\there.txt", "naïve.txt", "plain name.txt"];
      for (const n of names) writeFileSync(join(dir, n), "one\n");
      git(dir, "add", ".");
      git(dir, "commit", "-qm", "base");
      for (const n of names.slice(0, 3)) writeFileSync(join(dir, n), "two\n");
      git(dir, "mv", "plain name.txt", 'moved "here".txt');
      const files = parseDiff(git(dir, "diff", "HEAD", "-M"));
      expect(files.map((f) => f.path).sort()).toEqual(['moved "here".txt', "naïve.txt", 'say "hi".txt', "tab\there.txt"].sort());
      expect(files.find((f) => f.status === "renamed")!.oldPath).toBe("plain name.txt");
      const quoted = files.find((f) => f.path === 'say "hi".txt')!;
      expect(quoted.oldPath).toBeUndefined();
      writeFileSync(join(dir, "q.patch"), hunkPatch(quoted, 0));
      git(dir, "apply", "--cached", "q.patch");
      expect(git(dir, "diff", "--cached", "--name-only", "-z").split("\0")).toContain('say "hi".txt');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("reads a conflicted file's combined diff with both parents' columns, and refuses to make a hunk patch of it", () => {
    const dir = mkdtempSync(join(tmpdir(), "combined-"));
    try {
      git(dir, "init", "-q", "-b", "main");
      writeFileSync(join(dir, "f.txt"), "top\nmiddle\nbottom\n");
      git(dir, "add", ".");
      git(dir, "commit", "-qm", "base");
      git(dir, "checkout", "-qb", "other");
      writeFileSync(join(dir, "f.txt"), "top\ntheirs\nbottom\n");
      git(dir, "commit", "-qam", "theirs");
      git(dir, "checkout", "-q", "main");
      writeFileSync(join(dir, "f.txt"), "top\nours\nbottom\n");
      git(dir, "commit", "-qam", "ours");
      try {
        git(dir, "merge", "other");
      } catch {
        // It stops on the conflict, as meant.
      }
      const [file] = parseDiff(git(dir, "diff"));
      expect(file).toMatchObject({ path: "f.txt", combined: true });
      const lines = file!.hunks[0]!.lines;
      expect(lines.map((l) => `${l.marks}|${l.text}`)).toEqual(["  |top", "++|<<<<<<< HEAD", " +|ours", "++|=======", "+ |theirs", "++|>>>>>>> other", "  |bottom"]);
      // Numbered on the first parent (ours) and the result.
      expect(lines.map((l) => [l.oldNo, l.newNo])).toEqual([[1, 1], [null, 2], [2, 3], [null, 4], [null, 5], [null, 6], [3, 7]]);
      expect(() => hunkPatch(file!, 0)).toThrow(RangeError);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("hunkPatch", () => {
  const git = (cwd: string, ...args: string[]) => execFileSync("git", args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

  it("writes one hunk that git applies on its own, a missing final new line included", () => {
    const dir = mkdtempSync(join(tmpdir(), "hunk-patch-"));
    try {
      git(dir, "init", "-q");
      const before = Array.from({ length: 30 }, (_, i) => `line ${i + 1}`);
      writeFileSync(join(dir, "f.txt"), before.join("\n")); // no final new line
      git(dir, "add", "f.txt");
      git(dir, "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-qm", "base");
      const after = [...before];
      after[1] = "second, changed";
      after[29] = "last, changed";
      writeFileSync(join(dir, "f.txt"), after.join("\n"));
      const [file] = parseDiff(git(dir, "diff"));
      expect(file!.hunks).toHaveLength(2);

      const last = hunkPatch(file!, 1);
      expect(last.endsWith("+last, changed\n\\ No newline at end of file\n")).toBe(true);
      for (const index of [0, 1]) {
        writeFileSync(join(dir, `h${index}.patch`), hunkPatch(file!, index));
        git(dir, "apply", "--cached", "--check", `h${index}.patch`);
      }
      git(dir, "apply", "--cached", "h1.patch");
      expect(git(dir, "diff", "--cached", "--stat")).toContain("1 insertion(+), 1 deletion(-)");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
