// Reading the cloud instance's files: their bytes (whole or a byte range), their record, an
// image's width variant, an office file's PDF preview and short-lived streaming addresses for
// media players. Control action `files` stores files for an account.

import { randomBytes } from "node:crypto";
import { deferToGeneric } from "../generic/store";
import { HttpError, invalid, notFound, type Ctx, type Reply } from "../http";
import { fileId, type State, type StoredFile, type User } from "../state";
import { route, type Route, type Who } from "../routes/types";
import { makePdf, makePng, makeZip } from "./makers";
import { makeDocPdf, makeEpub, numberedPages } from "./documents";
import { sampleFiles } from "./samples";
import { deleteStored, fileEvent, kindOf, libraryRoutes, purgeDeleted } from "./library";

const BASE = "/u/ambrel-cloud/files";
/** How long a media address lives. */
export const MEDIA_URL_TTL_MS = 3_600_000;
const OFFICE = new Set(["doc", "docx", "odt", "rtf", "pages", "xls", "xlsx", "xlsm", "ods", "numbers", "ppt", "pptx", "odp", "key"]);

const extension = (name: string) => (/\.([^./]+)$/.exec(name)?.[1] ?? "").toLowerCase();

export function fileRecord(f: StoredFile) {
  return {
    id: f.id,
    name: f.name,
    size: f.size,
    mime: f.mime,
    sessionId: f.sessionId,
    direction: f.direction ?? "in",
    kind: kindOf(f.name, f.mime),
    createdAt: new Date(f.createdAt).toISOString(),
  };
}

export interface NewFile {
  name: string;
  mime: string | null;
  bytes: Buffer;
  sessionId?: string | null;
  direction?: "in" | "out";
  unknownTotal?: boolean;
  /** When it was made (the service's clock when absent). */
  createdAt?: number;
  /** Where it lies on the instance (a step's screenshot), for a resolve by path. */
  path?: string;
}

/** Keeps a file for the account; answers its record. */
export function storeFile(state: State, user: User, spec: NewFile) {
  const file: StoredFile = {
    id: fileId(),
    userId: user.id,
    name: spec.name,
    size: spec.bytes.length,
    mime: spec.mime,
    sessionId: spec.sessionId ?? null,
    bytes: spec.bytes,
    createdAt: spec.createdAt ?? state.now(),
    direction: spec.direction ?? "in",
    ...(spec.unknownTotal ? { unknownTotal: true } : {}),
    ...(spec.path ? { path: spec.path } : {}),
  };
  state.files.set(file.id, file);
  fileEvent(state, file, "file.created");
  return fileRecord(file);
}

/** Hands out the sample files to an account (made by the agent, so "out"). */
export function storeSamples(state: State, user: User, sessionId: string | null) {
  return sampleFiles().map((s) => storeFile(state, user, { ...s, sessionId, direction: "out" }));
}

function ownFile(state: State, who: Who | null, fileIdText: string | undefined): StoredFile {
  const file = state.files.get(fileIdText ?? "");
  if (!file || file.userId !== who?.user.id || file.deletedAt !== undefined) throw notFound("No such file");
  return file;
}

/** The one byte range a Range header asks for: [start, end] inclusive; null for the whole file. */
export function byteRange(header: string | undefined, size: number): { start: number; end: number } | "unsatisfiable" | null {
  const m = /^bytes=(\d*)-(\d*)$/.exec((header ?? "").trim());
  if (!m || (m[1] === "" && m[2] === "")) return null;
  if (m[1] === "") {
    const suffix = Number(m[2]);
    if (suffix === 0 || size === 0) return "unsatisfiable";
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(m[1]);
  const end = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (start >= size || end < start) return "unsatisfiable";
  return { start, end };
}

/**
 * Bytes as a file server answers them: 200 with the whole body, or 206 with the asked range and
 * a Content-Range that names the total, or "*" when `unknownTotal` (a body made as it is sent).
 */
export function bytesReply(ctx: Ctx, bytes: Buffer, type: string, options: { unknownTotal?: boolean; disposition?: string } = {}): Reply {
  const headers: Record<string, string> = { "content-type": type, "accept-ranges": "bytes" };
  if (options.disposition) headers["content-disposition"] = options.disposition;
  const range = byteRange(ctx.header("range"), bytes.length);
  if (range === "unsatisfiable") {
    throw new HttpError(416, "range_not_satisfiable", "The range is outside the file", undefined, { "content-range": `bytes */${bytes.length}` });
  }
  if (!range) return { status: 200, body: bytes, headers: { ...headers, "content-length": String(bytes.length) } };
  const part = bytes.subarray(range.start, range.end + 1);
  const total = options.unknownTotal ? "*" : String(bytes.length);
  return {
    status: 206,
    body: part,
    headers: { ...headers, "content-length": String(part.length), "content-range": `bytes ${range.start}-${range.end}/${total}` },
  };
}

const typeOf = (f: StoredFile) => f.mime ?? "application/octet-stream";

// What a media address leads to, by its token.
interface MediaGrant {
  userId: string;
  fileId: string;
  expiresAt: number;
}
const grants = new WeakMap<State, Map<string, MediaGrant>>();
const grantsOf = (state: State) => {
  let map = grants.get(state);
  if (!map) grants.set(state, (map = new Map()));
  return map;
};

// The paths a player may ask to stream: a file's media path, or its plain path.
const MEDIA_PATH = /^\/ambrel-cloud\/files\/(?:media\/(f_[a-z2-7]{20})\/stream|(f_[a-z2-7]{20}))$/;

const converted = new WeakMap<StoredFile, Buffer>();
function officePreview(file: StoredFile): Buffer {
  let pdf = converted.get(file);
  if (!pdf) converted.set(file, (pdf = makePdf([file.name, "Converted for preview by the local service"])));
  return pdf;
}

/** Bytes of each file answered so far (its body and preview), and in how many answers. */
const served = new WeakMap<StoredFile, { bytes: number; requests: number }>();

function counted(file: StoredFile, reply: Reply): Reply {
  const seen = served.get(file) ?? { bytes: 0, requests: 0 };
  seen.bytes += Buffer.isBuffer(reply.body) ? reply.body.length : 0;
  seen.requests += 1;
  served.set(file, seen);
  return reply;
}

/** Control action `file-served` {id, reset?}: the bytes of the file answered so far ({bytes, requests}); `reset` starts the count again. */
export function fileServedControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const file = typeof body?.id === "string" ? state.files.get(body.id) : undefined;
  if (!file) throw notFound("No such file");
  const seen = served.get(file) ?? { bytes: 0, requests: 0 };
  if (body?.reset === true) served.delete(file);
  return seen;
}

export const fileRoutes: Route[] = [
  ...deferToGeneric([
    ...libraryRoutes(fileRecord),
    // A path on the instance (a computer-use step's screenshot) to the file kept there.
    route("edge", "POST", `${BASE}/resolve`, true, async (ctx, { state }, who) => {
      const body = (await ctx.json()) as Record<string, unknown> | null;
      if (typeof body?.path !== "string" || body.path === "") throw invalid(["path"]);
      const file = [...state.files.values()].find((f) => f.userId === who?.user.id && f.path === body.path && f.deletedAt === undefined);
      if (!file) throw notFound("No such file");
      return { json: fileRecord(file) };
    }),
    route("edge", "GET", `${BASE}/:id/meta`, true, (ctx, { state }, who) => ({ json: fileRecord(ownFile(state, who, ctx.params.id)) })),

    // What the preview shows of a document: a PDF as it is; an office file converted to PDF,
    // streamed as the conversion goes, so its ranges name no total.
    route("edge", "GET", `${BASE}/:id/preview`, true, (ctx, { state }, who) => {
      const file = ownFile(state, who, ctx.params.id);
      if (typeOf(file) === "application/pdf" || extension(file.name) === "pdf") {
        return counted(file, bytesReply(ctx, file.bytes, "application/pdf", { unknownTotal: file.unknownTotal }));
      }
      if (OFFICE.has(extension(file.name))) return bytesReply(ctx, officePreview(file), "application/pdf", { unknownTotal: true });
      throw notFound("No preview for this file");
    }),

    route("edge", "GET", `${BASE}/:id`, true, (ctx, { state }, who) => {
      const file = ownFile(state, who, ctx.params.id);
      const download = ctx.url.searchParams.get("download") === "1";
      return counted(
        file,
        bytesReply(ctx, file.bytes, typeOf(file), {
          unknownTotal: file.unknownTotal,
          disposition: download ? `attachment; filename*=UTF-8''${encodeURIComponent(file.name)}` : undefined,
        }),
      );
    }),

    route("edge", "POST", "/u/edge/media-url", true, async (ctx, { state }, who) => {
      const body = await ctx.json();
      if (typeof body.path !== "string") throw invalid(["path"]);
      const m = MEDIA_PATH.exec(body.path);
      const file = ownFile(state, who, m?.[1] ?? m?.[2]);
      const token = randomBytes(18).toString("base64url");
      const expiresAt = state.now() + MEDIA_URL_TTL_MS;
      grantsOf(state).set(token, { userId: file.userId, fileId: file.id, expiresAt });
      return { json: { url: `/u/edge/media/${token}`, expiresAt: new Date(expiresAt).toISOString() } };
    }),

    // The media address itself carries the right to read: players send no authorization.
    route("edge", "GET", "/u/edge/media/:token", false, (ctx, { state }) => {
      const grant = grantsOf(state).get(ctx.params.token ?? "");
      const file = grant && grant.expiresAt > state.now() ? state.files.get(grant.fileId) : undefined;
      if (!file || file.userId !== grant?.userId) throw notFound("This media address is unknown or expired");
      return bytesReply(ctx, file.bytes, typeOf(file));
    }),
  ]),
];

/** The bytes a control entry asks for: its text, its base64, or an archive made here. */
function bytesOf(f: Record<string, unknown>): Buffer {
  if (typeof f.base64 === "string") return Buffer.from(f.base64, "base64");
  const png = f.png as { width?: unknown; height?: unknown } | undefined;
  if (png && typeof png === "object") {
    const w = typeof png.width === "number" ? png.width : 64;
    const h = typeof png.height === "number" ? png.height : 64;
    return makePng(w, h, (x, y) => [Math.round((255 * x) / w), Math.round((255 * y) / h), 160]);
  }
  const pdf = f.pdf as { pages?: unknown; filler?: unknown; password?: unknown; lines?: unknown } | undefined;
  if (pdf && typeof pdf === "object") {
    const pages = Array.isArray(pdf.lines) ? (pdf.lines as never[]) : numberedPages(typeof pdf.pages === "number" ? pdf.pages : 1);
    return makeDocPdf({ pages, filler: typeof pdf.filler === "number" ? pdf.filler : 0, ...(typeof pdf.password === "string" ? { password: pdf.password } : {}) });
  }
  const epub = f.epub as { script?: unknown; image?: unknown; bomb?: unknown } | undefined;
  if (epub && typeof epub === "object") {
    return makeEpub({
      script: epub.script === true,
      ...(epub.image === true ? { image: makePng(24, 24, (x, y) => [200, Math.round((255 * x) / 24), Math.round((255 * y) / 24)]) } : {}),
      ...(typeof epub.bomb === "number" ? { bomb: epub.bomb } : {}),
    });
  }
  const zip = f.zip as { count?: unknown; comment?: unknown; zip64?: unknown } | undefined;
  if (zip && typeof zip === "object") {
    const count = typeof zip.count === "number" ? zip.count : 1;
    const entries = Array.from({ length: count }, (_, i) => ({ name: `notes/note-${i + 1}.txt`, data: Buffer.from(`Note ${i + 1}\n`) }));
    return makeZip(entries, { comment: typeof zip.comment === "string" ? zip.comment : "", zip64: zip.zip64 === true });
  }
  return Buffer.from(typeof f.text === "string" ? f.text : "", "utf8");
}

/**
 * Control action `files`: {email?, samples?, sessionId?, files?: [{name, mime?, text? | base64? |
 * zip? | png? {width, height} | pdf? | epub?, sessionId?, direction?, unknownTotal?, hoursAgo?}], remove?, purge?}
 * stores files for the account (the demo one unless named); `zip` {count, comment?, zip64?} makes
 * an archive of that many notes, `png` a picture of that size, `pdf` {pages, filler?, password?,
 * lines?} a document of numbered pages (or of the given lines per page), `epub` {script?, image?,
 * bomb?} a small book; `remove` (file ids) deletes those as another window would; `purge` makes
 * the account's deleted files past restoring. Answers {files: their records, purged?}.
 */
export function filesControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const email = typeof body?.email === "string" ? body.email : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const session = typeof body?.sessionId === "string" ? body.sessionId : null;
  const made = body?.samples === true ? storeSamples(state, user, session) : [];
  for (const f of Array.isArray(body?.files) ? (body.files as Record<string, unknown>[]) : []) {
    if (typeof f.name !== "string" || f.name === "") throw invalid(["files.name"]);
    const bytes = bytesOf(f);
    made.push(
      storeFile(state, user, {
        name: f.name,
        mime: typeof f.mime === "string" ? f.mime : null,
        bytes,
        sessionId: typeof f.sessionId === "string" ? f.sessionId : session,
        direction: f.direction === "out" ? "out" : "in",
        unknownTotal: f.unknownTotal === true,
        ...(typeof f.hoursAgo === "number" ? { createdAt: state.now() - f.hoursAgo * 3_600_000 } : {}),
      }),
    );
  }
  for (const id of Array.isArray(body?.remove) ? body.remove : []) {
    const file = state.files.get(String(id));
    if (!file || file.userId !== user.id || file.deletedAt !== undefined) throw notFound("No such file");
    deleteStored(state, file);
  }
  const purged = body?.purge === true ? { purged: purgeDeleted(state, user.id) } : {};
  return { files: made, ...purged };
}
