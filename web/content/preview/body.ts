// What the viewer shows of a file: the body chosen by its extension, kind and size, and the
// items it is opened with.

import { extensionOf } from "../../core/client/sniff";
import { fileKind, type FileKind } from "../../core/files";

/** One file of the viewer: a platform file (`id`) or an outside picture (`src`). */
export interface PreviewItem {
  id?: string;
  src?: string;
  name: string;
  mime?: string | null;
  size?: number | null;
  kind?: FileKind | null;
  /** The page a PDF opens at. */
  page?: number | null;
  /** The chat the file belongs to ("Open chat"). */
  sessionId?: string | null;
  /** An image's own width, when known. */
  width?: number | null;
}

export type BodyKind = "markdown" | "html" | "archive" | "epub" | "image" | "audio" | "video" | "text" | "pdf" | "fallback";
export type FallbackReason = "tooLarge" | "noPreview" | "deleted" | "locked" | "failed";

export interface BodyChoice {
  body: BodyKind;
  /** Why a fallback shows. */
  reason?: FallbackReason;
  /** The most bytes the body reads, where it has a limit. */
  limit?: number;
}

export const MARKDOWN_MAX = 4_194_304;
export const HTML_MAX = 1_048_576;
export const DOCUMENT_MAX = 104_857_600;
/** Text bodies show at most this many bytes from the start. */
export const TEXT_MAX = 1_048_576;

const TEXT_EXTENSIONS = new Set("csv tsv txt log md markdown rst tex json jsonl ndjson xml yaml yml toml ini geojson ics vcf".split(" "));
const OFFICE_EXTENSIONS = new Set("docx doc odt rtf pages xlsx xlsm xls ods numbers pptx ppt odp key".split(" "));

export const kindOf = (item: Pick<PreviewItem, "name" | "mime" | "kind">): FileKind => item.kind ?? fileKind(item.name, item.mime);

/** The body for a file; a size that is not known passes every limit (reading enforces them). */
export function previewBody(item: Pick<PreviewItem, "name" | "mime" | "kind" | "size">): BodyChoice {
  const ext = extensionOf(item.name);
  const kind = kindOf(item);
  const size = typeof item.size === "number" && Number.isFinite(item.size) ? item.size : null;
  const upTo = (body: BodyKind, limit: number): BodyChoice => (size !== null && size > limit ? { body: "fallback", reason: "tooLarge" } : { body, limit });
  if (ext === "md" || ext === "markdown") return upTo("markdown", MARKDOWN_MAX);
  if (ext === "html" || ext === "htm") return upTo("html", HTML_MAX);
  if (ext === "zip") return { body: "archive" };
  if (ext === "epub") return upTo("epub", DOCUMENT_MAX);
  if (kind === "image" || kind === "audio" || kind === "video") return { body: kind };
  if (TEXT_EXTENSIONS.has(ext) || kind === "text" || kind === "code" || kind === "data") return { body: "text", limit: TEXT_MAX };
  if (kind === "pdf" || ((kind === "document" || kind === "spreadsheet" || kind === "presentation") && OFFICE_EXTENSIONS.has(ext))) return upTo("pdf", DOCUMENT_MAX);
  return { body: "fallback", reason: "noPreview" };
}
