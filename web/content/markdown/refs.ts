// The product's own link schemes in replies, and which addresses a reply may link or show.
import { FILE_ID_PATTERN } from "../../core/files";
import { hasControlChars, isAppPath, safeUrl } from "../../kit";
import { parseEduRef, type EduRefKind } from "../../core/schemas";
import { withoutActingParams } from "../../core/router/paths";

export const FILE_SCHEME = "ambrel-file:";
export const MEDIA_SCHEME = "ambrel-media:";
export const DOWNLOAD_SCHEME = "ambrel-download:";
export const TITLE_SCHEME = "ambrel-title:";

const MAX_PAGE = 99_999;
const FILE_REF = /^ambrel-file:(f_[a-z2-7]{20})(?:#(?:page|p)=(\d{1,5}))?$/;
const DOWNLOAD_REF = /^ambrel-download:(m_[0-9a-f]{10})$/i;
const TITLE_REF = /^ambrel-title:(w_[0-9a-f]{10})$/i;

export interface FileRef {
  id: string;
  /** A page citation: the page to open, 1..99999. */
  page: number | null;
}

/** "ambrel-file:" + a file id, optionally "#page=" (or "#p=") and a page number. */
export function parseFileRef(href: string | null | undefined): FileRef | null {
  const m = FILE_REF.exec(href ?? "");
  if (!m) return null;
  if (m[2] === undefined) return { id: m[1] as string, page: null };
  const page = Number(m[2]);
  return page >= 1 && page <= MAX_PAGE ? { id: m[1] as string, page } : null;
}

/** The media download id of "ambrel-download:m_" + 10 hex digits. */
export function parseDownloadRef(href: string | null | undefined): string | null {
  return DOWNLOAD_REF.exec(href ?? "")?.[1] ?? null;
}

/** The title card id of "ambrel-title:w_" + 10 hex digits. */
export function parseTitleRef(href: string | null | undefined): string | null {
  return TITLE_REF.exec(href ?? "")?.[1] ?? null;
}

/** A study item link: "ferolt-" + kind + ":" + id. */
export function parseStudyRef(href: string | null | undefined): { kind: EduRefKind; id: string } | null {
  return href && href.startsWith("ferolt-") ? parseEduRef(href) : null;
}

/** Where a platform file lives on the cloud instance. */
export function filePath(id: string): string {
  return `/ambrel-cloud/files/${id}`;
}

/**
 * The absolute path a media player streams: the decoded path of "ambrel-media:" + an encoded
 * absolute path, or a platform file's path for "ambrel-file:" + id; null for anything else.
 */
export function mediaStreamPath(href: string | null | undefined): string | null {
  if (!href) return null;
  const file = parseFileRef(href);
  if (file) return filePath(file.id);
  if (!href.startsWith(MEDIA_SCHEME)) return null;
  let path: string;
  try {
    path = decodeURIComponent(href.slice(MEDIA_SCHEME.length));
  } catch {
    return null;
  }
  // Absolute, and no way out of the tree it names.
  if (!path.startsWith("/") || hasControlChars(path) || path.split("/").some((s) => s === "..")) return null;
  return path;
}

/** A link to a media path, as a reply writes it. */
export const mediaHref = (path: string) => MEDIA_SCHEME + encodeURIComponent(path);

/** The last segment of a path. */
export const baseName = (path: string) => path.replace(/\/+$/, "").split("/").pop() ?? path;

const YOUTUBE_ID = /^[A-Za-z0-9_-]{11}$/;

/** The privacy-mode embed of a video, playing at once; null unless the id has 11 characters. */
export function youtubeEmbedUrl(id: string | null | undefined): string | null {
  return id && YOUTUBE_ID.test(id) ? `https://www.youtube-nocookie.com/embed/${id}?autoplay=1&rel=0` : null;
}

const DATA_IMAGE = /^data:image\/(?:png|jpeg|gif|webp|avif|bmp|svg\+xml);base64,[A-Za-z0-9+/=\s]*$/i;

export type LinkKind = "file" | "media" | "download" | "title" | "study" | "anchor" | "app" | "web";

/** What a link target is, after it passed `markdownUrl`. */
export function linkKind(href: string): LinkKind | null {
  if (href === "") return null;
  if (href.startsWith("#")) return "anchor";
  if (parseFileRef(href)) return "file";
  if (mediaStreamPath(href)) return "media";
  if (parseDownloadRef(href)) return "download";
  if (parseTitleRef(href)) return "title";
  if (parseStudyRef(href)) return "study";
  if (isAppPath(href)) return "app";
  return safeUrl(href) ? "web" : null;
}

/**
 * The URL filter of rendered text: links keep the product's schemes, in-message anchors,
 * in-app paths and web or mail addresses (links into the app without the parameters that act on
 * arrival); images keep platform files, in-app paths, web addresses and base64 images of the
 * raster and SVG types. Anything else becomes "".
 */
/**
 * A relative path ("img/plot.png", "./a.png", "../b.png"): no scheme, no leading slash or
 * backslash (which could name another host), so it resolves inside the app's own origin.
 */
export function isRelativePath(url: string): boolean {
  return url !== "" && !/^[a-z][a-z\d+.-]*:/i.test(url) && !/^[/\\]/.test(url) && !/[\s\\]/.test(url) && !hasControlChars(url);
}

export function markdownUrl(value: string, key: string, node: { tagName: string }): string {
  const url = value.trim();
  if (node.tagName === "img" && key === "src") {
    if (parseFileRef(url) && !url.includes("#")) return url;
    if (DATA_IMAGE.test(url)) return url;
    if (isAppPath(url) || isRelativePath(url)) return url;
    const web = /^https?:\/\//i.test(url) ? safeUrl(url) : null;
    return web && !web.startsWith("mailto:") && /^https?:\/\//i.test(url) ? url : "";
  }
  if (node.tagName === "a" && key === "href") {
    if (linkKind(url) === null) return "";
    // Relative web addresses would resolve against the app; only absolute ones leave it.
    const kept = /^(https?:|mailto:)/i.test(url) || linkKind(url) !== "web" ? url : "";
    // A link the text's author wrote never acts on arrival: it loses the parameters that would.
    return kept && withoutActingParams(kept, typeof location === "undefined" ? null : location.origin);
  }
  return "";
}

// ---- media jobs and subtitles --------------------------------------------------------------

export type MediaJobState = "downloading" | "converting" | "sharing" | "done" | "failed" | "cancelled";

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const clampPct = (v: number) => Math.max(0, Math.min(100, Math.round(v)));

/** How far a media download is, 0..100: the conversion's share while converting, else the bytes fetched of the total. */
export function mediaJobPercent(job: unknown): number {
  if (!job || typeof job !== "object") return 0;
  const j = job as { state?: unknown; progress?: Record<string, unknown> | null; stream?: Record<string, unknown> | null };
  if (j.state === "done") return 100;
  const progress = j.progress ?? {};
  if (j.state === "converting") return clampPct(num(progress.convertPct) ?? 0);
  const given = num(progress.percent) ?? num(progress.pct);
  if (given !== null) return clampPct(given <= 1 && given > 0 && !Number.isInteger(given) ? given * 100 : given);
  const total = num(progress.total) ?? num(j.stream?.size);
  const have = num(progress.downloaded) ?? num(progress.done) ?? num(j.stream?.buffered);
  return total && total > 0 && have !== null ? clampPct((have / total) * 100) : 0;
}

/** Bytes a growing stream needs before it may play: min(size, max(4 MiB, size / 100)). */
export const playableAfterBytes = (size: number) => Math.min(size, Math.max(4 * 1024 * 1024, size / 100));

const SRT_TIME = /(\d{1,2}:\d{2}:\d{2}),(\d{3})/g;

/** Subtitles as WebVTT: VTT stays as it is, SubRip gets the header and dotted milliseconds. */
export function toWebVtt(text: string): string {
  const body = text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
  if (/^WEBVTT(?:[ \t\n]|$)/.test(body)) return body;
  const cues = body
    .trim()
    .split(/\n{2,}/)
    .map((cue) => cue.replace(SRT_TIME, "$1.$2"))
    .filter((cue) => cue.includes("-->"));
  return `WEBVTT\n\n${cues.join("\n\n")}\n`;
}

/** The language code before a subtitle file's extension ("film.pt-BR.srt" → "pt-BR"), else null. */
export function subtitleLang(name: string): string | null {
  const m = /\.([a-z]{2,3}(?:[-_][A-Za-z]{2,4})?)\.(?:srt|vtt)$/i.exec(name);
  return m ? (m[1] as string).replace("_", "-") : null;
}

/** A file id in the form the platform uses. */
export const isFileId = (id: string) => FILE_ID_PATTERN.test(id);
