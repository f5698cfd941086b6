// Unified Git diffs read into files, hunks and numbered lines, and one hunk written back out as a
// patch of its own (for staging, unstaging or discarding just that hunk).

export type LineKind = "ctx" | "add" | "del";

export interface DiffLine {
  kind: LineKind;
  /** The line without its leading marker. */
  text: string;
  oldNo: number | null;
  newNo: number | null;
  /** Highlighted markup of this one line, added by the renderer. */
  html?: string;
  /** The file ends after this line without a final new line ("\ No newline at end of file"). */
  noNewline?: true;
  /** In a combined diff (a merge's conflicts): one mark per parent (" ", "+" or "-"). */
  marks?: string;
}

export interface Hunk {
  index: number;
  /** The whole hunk header line. */
  header: string;
  oldStart: number;
  oldCount: number;
  newStart: number;
  newCount: number;
  lines: DiffLine[];
}

export type FileStatus = "modified" | "added" | "deleted" | "renamed";

export interface DiffFile {
  /** The new ("b/") path. */
  path: string;
  /** The old ("a/") path when it differs, or the rename's source. */
  oldPath?: string;
  status: FileStatus;
  binary: boolean;
  hunks: Hunk[];
  additions: number;
  deletions: number;
  /** The file's header lines, from its "diff --git" line to its first hunk, empty ones dropped. */
  head: string[];
  /** A combined diff ("diff --cc", a file with conflicts): shown, never staged or reverted by hunk. */
  combined?: true;
}

const HUNK_HEADER = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;
/** A combined hunk: "@@@ -a,b -c,d +e,f @@@" (one "@" more than there are parents). */
const COMBINED_HEADER = /^(@{3,}) ((?:-\d+(?:,\d+)? )+)\+(\d+)(?:,(\d+))? \1/;
const NO_NEWLINE = "\\ No newline at end of file";

const ESCAPES: Readonly<Record<string, number>> = { a: 7, b: 8, t: 9, n: 10, v: 11, f: 12, r: 13, '"': 34, "\\": 92 };

/**
 * A path as git writes it: bare, or in double quotes with C escapes (\t, \", \\, and \NNN octal
 * bytes of its UTF-8) when it holds quotes, control characters or (by default) non-ASCII. Gives
 * the path and what follows it, or null when a quoted path does not close.
 */
export function readGitPath(text: string): { path: string; rest: string } | null {
  if (!text.startsWith('"')) return { path: text, rest: "" };
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 1; i < text.length; i++) {
    const c = text[i]!;
    if (c === '"') return { path: new TextDecoder().decode(new Uint8Array(bytes)), rest: text.slice(i + 1) };
    if (c !== "\\") {
      const code = text.codePointAt(i)!;
      bytes.push(...encoder.encode(String.fromCodePoint(code)));
      if (code > 0xffff) i++;
      continue;
    }
    const next = text[++i];
    if (next === undefined) return null;
    const octal = /^[0-3][0-7]{2}/.exec(text.slice(i, i + 3));
    if (octal) {
      bytes.push(parseInt(octal[0], 8));
      i += 2;
    } else bytes.push(ESCAPES[next] ?? next.charCodeAt(0));
  }
  return null;
}

/** One path from the start of `text` with its "a/" or "b/" prefix, quoted or not. */
const unquoted = (text: string) => {
  const r = readGitPath(text);
  return r === null ? text : r.path;
};

/** "a/x b/y" -> [x, y]; git writes both paths even when they are the same, so split there if it can. */
function gitPaths(rest: string): [string, string] | null {
  if (rest.startsWith('"')) {
    // Quoted old path: the new one follows after a space, quoted or not.
    const first = readGitPath(rest);
    if (!first || !first.rest.startsWith(" ")) return null;
    const second = unquoted(first.rest.slice(1));
    return first.path.startsWith("a/") && second.startsWith("b/") ? [first.path.slice(2), second.slice(2)] : null;
  }
  if (!rest.startsWith("a/")) return null;
  const quotedNew = rest.indexOf(' "b/');
  if (quotedNew !== -1) {
    const second = readGitPath(rest.slice(quotedNew + 1));
    if (second && second.rest === "") return [rest.slice(2, quotedNew), second.path.slice(2)];
  }
  let first: [string, string] | null = null;
  for (let at = rest.indexOf(" b/"); at !== -1; at = rest.indexOf(" b/", at + 1)) {
    const pair: [string, string] = [rest.slice(2, at), rest.slice(at + 3)];
    if (pair[0] === pair[1]) return pair;
    first ??= pair;
  }
  return first;
}

/** The path of a "--- " or "+++ " line of a plain unified diff: no "a/" or "b/", no time stamp. */
function headerPath(line: string): string {
  const raw = line.slice(4).replace(/\r$/, "");
  const path = raw.startsWith('"') ? unquoted(raw) : raw.split("\t")[0]!;
  return /^[ab]\//.test(path) ? path.slice(2) : path;
}

const newFile = (path: string, head: string[]): DiffFile => ({ path, status: "modified", binary: false, hunks: [], additions: 0, deletions: 0, head });

/** Reads a unified diff: Git's, or a plain one whose files start with "---"/"+++" headers. */
export function parseDiff(text: string): DiffFile[] {
  const lines = text.split("\n");
  // Without any "diff --git" line (a single file's diff, as `diff -u` writes it), each "---" line
  // followed by a "+++" line outside a hunk starts a file.
  const starts = (l: string) => l.startsWith("diff --git ") || l.startsWith("diff --cc ") || l.startsWith("diff --combined ");
  const git = lines.some(starts);
  const files: DiffFile[] = [];
  let file: DiffFile | null = null;
  let hunk: Hunk | null = null;
  let oldNo = 0;
  let newNo = 0;
  // What the current hunk's header says is still to come, on each side.
  let oldLeft = 0;
  let newLeft = 0;
  // Parents of the current combined hunk (0 in a plain diff).
  let parents = 0;

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (git ? starts(line) : line.startsWith("--- ") && lines[i + 1]?.startsWith("+++ ") && oldLeft <= 0 && newLeft <= 0) {
      hunk = null;
      if (git && !line.startsWith("diff --git ")) {
        // "diff --cc path": one path, no "a/" or "b/".
        const rest = line.slice(line.indexOf(" ", 5) + 1).replace(/\r$/, "");
        file = newFile(unquoted(rest), [line]);
        file.combined = true;
      } else if (git) {
        const rest = line.slice("diff --git ".length).replace(/\r$/, "");
        const paths = gitPaths(rest);
        file = newFile(paths ? paths[1] : rest, [line]);
        if (paths && paths[0] !== paths[1]) file.oldPath = paths[0];
      } else {
        const from = headerPath(line);
        const to = headerPath(lines[i + 1]!);
        file = newFile(to === "/dev/null" ? from : to, [line, lines[i + 1]!]);
        if (from === "/dev/null") file.status = "added";
        else if (to === "/dev/null") file.status = "deleted";
        else if (from !== to) file.oldPath = from;
        i++;
      }
      files.push(file);
      continue;
    }
    if (!file) continue;
    const combined = file.combined ? COMBINED_HEADER.exec(line) : null;
    if (combined) {
      // Line numbers of the first parent on the old side, of the result on the new side.
      const olds = combined[2]!.trim().split(" ");
      const [start, count] = olds[0]!.slice(1).split(",");
      parents = olds.length;
      oldNo = Number(start);
      newNo = Number(combined[3]);
      oldLeft = count === undefined ? 1 : Number(count);
      newLeft = combined[4] === undefined ? 1 : Number(combined[4]);
      hunk = { index: file.hunks.length, header: line, oldStart: oldNo, oldCount: oldLeft, newStart: newNo, newCount: newLeft, lines: [] };
      file.hunks.push(hunk);
      continue;
    }
    const header = file.combined ? null : HUNK_HEADER.exec(line);
    if (header) {
      parents = 0;
      oldNo = Number(header[1]);
      newNo = Number(header[3]);
      oldLeft = header[2] === undefined ? 1 : Number(header[2]);
      newLeft = header[4] === undefined ? 1 : Number(header[4]);
      hunk = { index: file.hunks.length, header: line, oldStart: oldNo, oldCount: oldLeft, newStart: newNo, newCount: newLeft, lines: [] };
      file.hunks.push(hunk);
      continue;
    }
    if (!hunk) {
      if (line === "") continue;
      file.head.push(line);
      if (line.startsWith("new file mode")) file.status = "added";
      else if (line.startsWith("deleted file mode")) file.status = "deleted";
      else if (line.startsWith("rename from ")) {
        file.status = "renamed";
        file.oldPath = unquoted(line.slice("rename from ".length).replace(/\r$/, ""));
      } else if (line.startsWith("Binary files") || line.startsWith("GIT binary patch")) file.binary = true;
      continue;
    }
    if (parents > 0) {
      // One column per parent: a line with a "-" is not in the result, one with a "+" is new to
      // some parent, the rest is context. Counted on the first parent and the result.
      const marks = line.slice(0, parents);
      if (marks.length < parents || !/^[ +-]+$/.test(marks)) {
        if (line[0] === "\\" && hunk.lines.length > 0) hunk.lines[hunk.lines.length - 1]!.noNewline = true;
        continue;
      }
      const inResult = !marks.includes("-");
      // A blank column: in that parent as in the result (for a kept line) or not at all (for a dropped one).
      const inFirst = inResult ? marks[0] === " " : marks[0] === "-";
      const kind: LineKind = !inResult ? "del" : marks.includes("+") ? "add" : "ctx";
      hunk.lines.push({ kind, text: line.slice(parents), oldNo: inFirst ? oldNo++ : null, newNo: inResult ? newNo++ : null, marks });
      if (kind === "add") file.additions++;
      else if (kind === "del") file.deletions++;
      continue;
    }
    const mark = line[0];
    if (mark === "+") {
      hunk.lines.push({ kind: "add", text: line.slice(1), oldNo: null, newNo: newNo++ });
      file.additions++;
      newLeft--;
    } else if (mark === "-") {
      hunk.lines.push({ kind: "del", text: line.slice(1), oldNo: oldNo++, newNo: null });
      file.deletions++;
      oldLeft--;
    } else if (mark === " ") {
      hunk.lines.push({ kind: "ctx", text: line.slice(1), oldNo: oldNo++, newNo: newNo++ });
      oldLeft--;
      newLeft--;
    } else if (mark === "\\" && hunk.lines.length > 0) {
      // Kept on the line it follows: a hunk patch without it would not apply.
      hunk.lines[hunk.lines.length - 1]!.noNewline = true;
    }
  }
  return files;
}

const MARK: Readonly<Record<LineKind, string>> = { ctx: " ", add: "+", del: "-" };

/** A patch of one hunk: the file's head, the hunk header and its lines, ending in a new line. */
export function hunkPatch(file: DiffFile, hunkIndex: number): string {
  if (file.combined) throw new RangeError(`${file.path} has a combined diff: its hunks cannot be applied`);
  const hunk = file.hunks[hunkIndex];
  if (!hunk) throw new RangeError(`no hunk ${hunkIndex} in ${file.path}`);
  const out = [...file.head, hunk.header];
  for (const l of hunk.lines) {
    out.push(MARK[l.kind] + l.text);
    if (l.noNewline) out.push(NO_NEWLINE);
  }
  return out.join("\n") + "\n";
}
