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
}

const HUNK_HEADER = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;
const NO_NEWLINE = "\\ No newline at end of file";

/** "a/x b/y" -> [x, y]; git writes both paths even when they are the same, so split there if it can. */
function gitPaths(rest: string): [string, string] | null {
  if (!rest.startsWith("a/")) return null;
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
  const path = line.slice(4).split("\t")[0]!.replace(/\r$/, "");
  return /^[ab]\//.test(path) ? path.slice(2) : path;
}

const newFile = (path: string, head: string[]): DiffFile => ({ path, status: "modified", binary: false, hunks: [], additions: 0, deletions: 0, head });

/** Reads a unified diff: Git's, or a plain one whose files start with "---"/"+++" headers. */
export function parseDiff(text: string): DiffFile[] {
  const lines = text.split("\n");
  // Without any "diff --git" line (a single file's diff, as `diff -u` writes it), each "---" line
  // followed by a "+++" line outside a hunk starts a file.
  const git = lines.some((l) => l.startsWith("diff --git "));
  const files: DiffFile[] = [];
  let file: DiffFile | null = null;
  let hunk: Hunk | null = null;
  let oldNo = 0;
  let newNo = 0;
  // What the current hunk's header says is still to come, on each side.
  let oldLeft = 0;
  let newLeft = 0;

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (git ? line.startsWith("diff --git ") : line.startsWith("--- ") && lines[i + 1]?.startsWith("+++ ") && oldLeft <= 0 && newLeft <= 0) {
      hunk = null;
      if (git) {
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
    const header = HUNK_HEADER.exec(line);
    if (header) {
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
        file.oldPath = line.slice("rename from ".length).replace(/\r$/, "");
      } else if (line.startsWith("Binary files") || line.startsWith("GIT binary patch")) file.binary = true;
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
  const hunk = file.hunks[hunkIndex];
  if (!hunk) throw new RangeError(`no hunk ${hunkIndex} in ${file.path}`);
  const out = [...file.head, hunk.header];
  for (const l of hunk.lines) {
    out.push(MARK[l.kind] + l.text);
    if (l.noNewline) out.push(NO_NEWLINE);
  }
  return out.join("\n") + "\n";
}
