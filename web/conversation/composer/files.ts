// What may be attached to one message and how refusals read, which files count as images, the
// prompts offered for fresh attachments, and the name a pasted image gets.

import { extensionOf } from "../../core/client/sniff";
import { lookupTable } from "../../core/guards";

export const MAX_FILES = 20;
export const MAX_FILE_BYTES = 536_870_912;
export const MAX_SIZE_TEXT = "512 MB";
/** How many images the assistant looks at at once. */
export const IMAGE_LIMIT = 12;

export type Refusal = "too_big" | "empty" | "limit";

/** Splits files into those accepted and those refused, in order, given how many are attached. */
export function checkFiles<F extends { size: number }>(files: readonly F[], attached: number): { accepted: F[]; refused: { file: F; why: Refusal }[] } {
  const accepted: F[] = [];
  const refused: { file: F; why: Refusal }[] = [];
  for (const file of files) {
    if (file.size > MAX_FILE_BYTES) refused.push({ file, why: "too_big" });
    else if (file.size === 0) refused.push({ file, why: "empty" });
    else if (attached + accepted.length >= MAX_FILES) refused.push({ file, why: "limit" });
    else accepted.push(file);
  }
  return { accepted, refused };
}

/** A message key and its parameters, for the one toast that lists every refusal. */
export interface Line {
  key: string;
  params?: Record<string, string | number>;
}

/** The parts of the refusal toast (keys of app.lib.chatUi.reject), in the order they read. */
export function refusalLines(refused: readonly { file: { name: string }; why: Refusal }[]): Line[] {
  const of = (why: Refusal) => refused.filter((r) => r.why === why);
  const lines: Line[] = [];
  const big = of("too_big");
  if (big.length === 1) lines.push({ key: "tooBigOne", params: { name: shortName(big[0]!.file.name), size: MAX_SIZE_TEXT } });
  else if (big.length > 1) lines.push({ key: "tooBigMany", params: { count: big.length, size: MAX_SIZE_TEXT } });
  const empty = of("empty");
  if (empty.length === 1) lines.push({ key: "emptyOne", params: { name: shortName(empty[0]!.file.name) } });
  else if (empty.length > 1) lines.push({ key: "emptyMany", params: { count: empty.length } });
  const over = of("limit");
  if (over.length > 0) lines.push({ key: "limit", params: { max: MAX_FILES, count: over.length } });
  return lines;
}

/** A name cut to `max` characters with "…" in the middle, keeping an extension of up to 8. */
export function shortName(name: string, max = 32): string {
  const chars = [...name];
  if (chars.length <= max) return name;
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? [...name.slice(dot)] : [];
  const keep = ext.length > 1 && ext.length <= 9 ? ext : [];
  const stem = chars.slice(0, chars.length - keep.length);
  const room = max - keep.length - 1;
  const head = Math.ceil(room / 2);
  const tail = room - head;
  return stem.slice(0, head).join("") + "…" + stem.slice(stem.length - tail).join("") + keep.join("");
}

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "heic", "avif", "bmp"]);

export function isImage(file: { name: string; mime?: string | null }): boolean {
  return (file.mime ?? "").toLowerCase().startsWith("image/") || IMAGE_EXTENSIONS.has(extensionOf(file.name));
}

const PREVIEW_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp", "image/svg+xml"]);

/** Types shown from a local preview (an object URL, only ever in <img>). */
export const hasPreview = (mime: string): boolean => PREVIEW_TYPES.has(mime.toLowerCase());

/** A prompt offered for fresh attachments: its chip label and the text it puts in the box. */
export interface Suggestion {
  label: string;
  prompt: string;
}

/** Keys (app.lib.chatUi.attach) of the prompts for these attachments. */
export function suggestionKeys(files: readonly { name: string; mime?: string | null }[]): Suggestion[] {
  if (files.length === 0) return [];
  if (files.every(isImage)) {
    return [
      { label: "whatIs", prompt: "whatIsPrompt" },
      { label: "copyText", prompt: "copyTextPrompt" },
      { label: "calendar", prompt: "calendarPrompt" },
      { label: "amounts", prompt: "amountsPrompt" },
    ];
  }
  const pdf = files.some((f) => (f.mime ?? "").toLowerCase() === "application/pdf" || extensionOf(f.name) === "pdf");
  return [
    { label: "summarize", prompt: pdf ? "summarizePdfPrompt" : "summarizePrompt" },
    { label: "todo", prompt: "todoPrompt" },
    { label: "details", prompt: "detailsPrompt" },
  ];
}

const GENERIC_PASTE = /^image\.(png|jpe?g|gif|webp|bmp|tiff?)$/i;
const EXT_BY_MIME: Record<string, string> = lookupTable({
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/bmp": "bmp",
  "image/tiff": "tiff",
});

const two = (n: number) => String(n).padStart(2, "0");

/**
 * The name of a pasted file: images without a name or with the browser's generic one get
 * "Pasted image <date> at <time>.<ext>" in local time; anything else keeps its name.
 */
export function pastedName(name: string, mime: string, at: Date): string {
  const image = mime.toLowerCase().startsWith("image/");
  if (!image || (name !== "" && !GENERIC_PASTE.test(name))) return name || "file";
  const ext = (EXT_BY_MIME[mime.toLowerCase()] ?? extensionOf(name)) || "png";
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const time = `${two(at.getHours())}.${two(at.getMinutes())}.${two(at.getSeconds())}`;
  return `Pasted image ${date} at ${time}.${ext.toLowerCase()}`;
}

export const LARGE_PASTE_CHARS = 32_768;
export const LARGE_PASTE_LINES = 400;

/** Text too large to insert as it is: it goes through the coding paste method instead. */
export function isLargePaste(text: string): boolean {
  if (text.length > LARGE_PASTE_CHARS) return true;
  let breaks = 0;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10 && ++breaks > LARGE_PASTE_LINES) return true;
  return false;
}
