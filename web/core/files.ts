// Files in conversations: kinds by name and type, platform file ids, and the change lists of a
// turn.

import { extensionOf } from "./client/sniff";
import { uploadMime } from "./client/upload";

export const FILE_ID_SOURCE = "f_[a-z2-7]{20}";
/** A platform file id: "f_" and 20 characters of a–z and 2–7. */
export const FILE_ID_PATTERN = new RegExp(`^${FILE_ID_SOURCE}$`);

export type FileKind =
  | "image"
  | "pdf"
  | "document"
  | "spreadsheet"
  | "presentation"
  | "audio"
  | "video"
  | "archive"
  | "model3d"
  | "text"
  | "code"
  | "data"
  | "font"
  | "other";

const EXTENSIONS: Readonly<Record<Exclude<FileKind, "other">, string>> = {
  image: "png jpg jpeg gif webp bmp tif tiff heic heif avif svg ico",
  pdf: "pdf",
  document: "doc docx odt rtf pages epub dotx eml msg",
  spreadsheet: "xls xlsx xlsm ods numbers tsv csv",
  presentation: "ppt pptx odp key potx",
  audio: "mp3 wav m4a aac ogg oga opus flac weba aiff",
  video: "mp4 mov webm mkv avi m4v ogv",
  archive: "zip tar gz tgz bz2 xz 7z rar zst",
  model3d: "stl obj glb gltf ply off 3mf step stp fbx usdz",
  text: "txt md markdown rst log tex",
  code: "js mjs cjs ts tsx jsx py rb go rs java kt swift c h cc cpp hpp cs php sh bash zsh sql html htm css scss lua r scala dart vue svelte",
  data: "json jsonl ndjson xml yaml yml toml ini parquet sqlite db geojson",
  font: "ttf otf woff woff2",
};

const KIND_BY_EXTENSION: ReadonlyMap<string, FileKind> = new Map(
  (Object.entries(EXTENSIONS) as [FileKind, string][]).flatMap(([kind, list]) => list.split(" ").map((ext) => [ext, kind] as const)),
);

const KIND_BY_MIME: readonly (readonly [RegExp, FileKind])[] = [
  [/^application\/pdf$/, "pdf"],
  [/^image\//, "image"],
  [/^audio\//, "audio"],
  [/^video\//, "video"],
  [/^font\//, "font"],
  [/^model\//, "model3d"],
  [/spreadsheet|excel|csv/, "spreadsheet"],
  [/presentation|powerpoint/, "presentation"],
  [/word-?processing|msword|opendocument\.text|rtf|epub/, "document"],
  [/zip|tar|gzip|7z|rar|compressed/, "archive"],
  [/json|xml|yaml/, "data"],
  [/^text\//, "text"],
];

const REF_IN_TEXT = new RegExp(`ambrel-file:(${FILE_ID_SOURCE})(?![a-z2-7])`, "g");

/** The distinct file ids that "ambrel-file:" references in a text name, in order. */
export function fileIdsInText(text: string | null | undefined): string[] {
  const seen = new Set<string>();
  for (const m of (text ?? "").matchAll(REF_IN_TEXT)) seen.add(m[1]!);
  return [...seen];
}

/** The kind of a file: by its extension, else by its media type, else "other". */
export function fileKind(name: string | null | undefined, mime?: string | null): FileKind {
  const byExtension = KIND_BY_EXTENSION.get(extensionOf(name ?? ""));
  if (byExtension) return byExtension;
  const type = (mime ?? "").trim().toLowerCase();
  if (type !== "") for (const [re, kind] of KIND_BY_MIME) if (re.test(type)) return kind;
  return "other";
}

const NO_BYTES = new Uint8Array(0);

/** The given media type, else the platform client's type for the extension, else "". */
export function mimeOf(name: string, given?: string | null): string {
  if (given) return given;
  return uploadMime({ name, size: 0, data: NO_BYTES }) ?? "";
}

// ---- change lists and diffs ---------------------------------------------------------------

export interface ChangedFile {
  path: string;
  added?: number;
  removed?: number;
  binary?: boolean;
  status?: string;
  deleted?: boolean;
  [key: string]: unknown;
}

const SCRATCH_FOLDERS = new Set([
  "tmp",
  "temp",
  ".tmp",
  "scratch",
  "output",
  "outputs",
  ".cache",
  "__pycache__",
  "node_modules",
  ".next",
  "dist",
  "build",
  ".pytest_cache",
]);

const count = (n: unknown): number => (typeof n === "number" && Number.isFinite(n) ? n : 0);
const isDeleted = (f: ChangedFile) => f.deleted === true || f.status === "deleted";

/** The changes worth showing: no scratch folders, no binary files, no files left as they were. */
export function meaningfulChanges<F extends ChangedFile>(files: readonly F[]): F[] {
  return files.filter((f) => {
    if (typeof f.path !== "string") return false;
    const folders = f.path.split(/[\\/]+/).slice(0, -1);
    if (folders.some((part) => SCRATCH_FOLDERS.has(part.toLowerCase()))) return false;
    if (f.binary === true) return false;
    return count(f.added) + count(f.removed) > 0 || isDeleted(f);
  });
}

/** The number of files and the lines added and removed in a change. */
export function diffStats(change: { files: readonly ChangedFile[] } | readonly ChangedFile[]): { files: number; added: number; removed: number } {
  const files = Array.isArray(change) ? (change as readonly ChangedFile[]) : (change as { files: readonly ChangedFile[] }).files;
  let added = 0;
  let removed = 0;
  for (const f of files) {
    added += count(f.added);
    removed += count(f.removed);
  }
  return { files: files.length, added, removed };
}
