// The account's file library: the list in pages (newest first, filtered by chat, direction,
// kinds and words), thumbnails and width variants made by scaling the picture down, delete that
// can be taken back for a while, restore, and public download links.

import { randomBytes } from "node:crypto";
import { HttpError, invalid, notFound, type Ctx } from "../http";
import type { State, StoredFile } from "../state";
import { route, type Route, type Who } from "../routes/types";
import { hubFor } from "../live/hub";
import { thumbnail } from "./thumbs";

const BASE = "/u/ambrel-cloud/files";
/** How long a deleted file can be brought back. */
export const RESTORE_MS = 30 * 86_400_000;
/** Live links a file may have at once. */
export const MAX_LINKS = 5;
const THUMB_PX = 256;
const LIST_MAX = 200;

const EXT: Record<string, string> = {};
for (const [kind, list] of Object.entries({
  image: "png jpg jpeg gif webp bmp tif tiff heic heif avif svg ico",
  pdf: "pdf",
  document: "doc docx odt rtf pages epub dotx eml msg",
  spreadsheet: "xls xlsx xlsm ods numbers tsv csv",
  presentation: "ppt pptx odp key potx",
  audio: "mp3 wav m4a aac ogg oga opus flac weba aiff",
  video: "mp4 mov webm mkv avi m4v ogv",
  archive: "zip tar gz tgz bz2 xz 7z rar zst",
  text: "txt md markdown rst log tex",
  code: "js mjs cjs ts tsx jsx py rb go rs java kt swift c h cc cpp hpp cs php sh sql html htm css",
  data: "json jsonl ndjson xml yaml yml toml ini",
  font: "ttf otf woff woff2",
})) {
  for (const ext of list.split(" ")) EXT[ext] = kind;
}

/** The file's kind, as the instance records it: by extension, else by media type. */
export function kindOf(name: string, mime: string | null): string {
  const ext = (/\.([^./]+)$/.exec(name)?.[1] ?? "").toLowerCase();
  if (EXT[ext]) return EXT[ext]!;
  const type = (mime ?? "").toLowerCase();
  if (type === "application/pdf") return "pdf";
  for (const prefix of ["image", "audio", "video", "font"]) if (type.startsWith(`${prefix}/`)) return prefix;
  if (type.startsWith("text/")) return "text";
  return "other";
}

/** Lower case without accents, "ß" as "ss": how the search compares words. */
const fold = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/ß/g, "ss");

interface Link {
  id: string;
  token: string;
  fileId: string;
  userId: string;
  expiresAt: number;
  opens: number;
  createdBy: string;
}
const links = new WeakMap<State, Map<string, Link>>();
const linksOf = (state: State) => {
  let map = links.get(state);
  if (!map) links.set(state, (map = new Map()));
  return map;
};

function liveFile(state: State, who: Who | null, id: string | undefined): StoredFile {
  const file = state.files.get(id ?? "");
  if (!file || file.userId !== who?.user.id || file.deletedAt !== undefined) throw notFound("No such file");
  return file;
}

const linkRecord = (ctx: Ctx, link: Link) => ({
  id: link.id,
  fileId: link.fileId,
  url: `http://${ctx.header("host") ?? "127.0.0.1"}/u/public/files/${link.token}`,
  expiresAt: new Date(link.expiresAt).toISOString(),
  opens: link.opens,
  createdBy: link.createdBy,
});

/** A picture's PNG at most `px` on its longer side; 404 when the file has none. */
function scaled(file: StoredFile, px: number) {
  const png = (file.mime ?? "").startsWith("image/") ? thumbnail(file.bytes, px) : null;
  if (!png) throw notFound("No thumbnail for this file");
  return { status: 200, body: png, headers: { "content-type": "image/png", "cache-control": "private, max-age=3600" } };
}

/** Tells the owner's open windows that a file came, went or came back. */
export function fileEvent(state: State, file: StoredFile, kind: "file.created" | "file.deleted" | "file.restored"): void {
  hubFor(state).sockets.publishTo(file.userId, kind, { id: file.id });
}

export function libraryRoutes(record: (f: StoredFile) => Record<string, unknown>): Route[] {
  const withKind = record;
  return [
    route("edge", "GET", BASE, true, (ctx, { state }, who) => {
      const q = ctx.url.searchParams;
      const words = fold((q.get("q") ?? "").slice(0, 200)).split(/\s+/).filter(Boolean);
      const kinds = (q.get("kind") ?? "").split(",").filter(Boolean);
      const direction = q.get("direction");
      const session = q.get("session");
      const limitText = q.get("limit");
      const limit = limitText === null ? 100 : Number(limitText);
      if (!Number.isInteger(limit) || limit < 1) throw invalid(["limit"]);
      const beforeText = q.get("before");
      const before = beforeText === null ? null : /^\d+$/.test(beforeText) ? Number(beforeText) : Date.parse(beforeText);
      if (before !== null && Number.isNaN(before)) throw invalid(["before"]);
      const beforeId = q.get("beforeId");
      const older = (f: StoredFile) => before === null || f.createdAt < before || (f.createdAt === before && beforeId !== null && f.id < beforeId);
      const all = [...state.files.values()]
        .filter((f) => f.userId === who!.user.id && f.deletedAt === undefined)
        .filter((f) => !direction || (f.direction ?? "in") === direction)
        .filter((f) => !session || f.sessionId === session)
        .filter((f) => kinds.length === 0 || kinds.includes(kindOf(f.name, f.mime)))
        .filter((f) => words.every((w) => fold(f.name).includes(w)))
        .filter(older)
        .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : -1));
      const page = all.slice(0, Math.min(limit, LIST_MAX));
      return { json: { files: page.map(withKind), more: all.length > page.length } };
    }),

    route("edge", "GET", `${BASE}/links`, true, (ctx, { state }, who) => {
      const now = state.now();
      const mine = [...linksOf(state).values()].filter((l) => l.userId === who!.user.id && l.expiresAt > now);
      return { json: { links: mine.map((l) => linkRecord(ctx, l)) } };
    }),

    route("edge", "DELETE", `${BASE}/links/:id`, true, (ctx, { state }, who) => {
      const link = linksOf(state).get(ctx.params.id ?? "");
      if (!link || link.userId !== who!.user.id) throw notFound("No such link");
      linksOf(state).delete(link.id);
      return { status: 204 };
    }),

    route("edge", "GET", `${BASE}/:id/thumb`, true, (ctx, { state }, who) => scaled(liveFile(state, who, ctx.params.id), THUMB_PX)),

    // A width variant: the picture scaled to the asked width (never wider than it is).
    route("edge", "GET", `${BASE}/:id/img`, true, (ctx, { state }, who) => {
      const file = liveFile(state, who, ctx.params.id);
      const width = Number(ctx.url.searchParams.get("w") ?? "1024");
      if (!Number.isInteger(width) || width < 1 || width > 4096) throw invalid(["w"]);
      return scaled(file, width);
    }),

    route("edge", "GET", `${BASE}/:id/links`, true, (ctx, { state }, who) => {
      const file = liveFile(state, who, ctx.params.id);
      const now = state.now();
      const mine = [...linksOf(state).values()].filter((l) => l.fileId === file.id && l.expiresAt > now);
      return { json: { links: mine.map((l) => linkRecord(ctx, l)) } };
    }),

    route("edge", "POST", `${BASE}/:id/links`, true, async (ctx, { state }, who) => {
      const file = liveFile(state, who, ctx.params.id);
      const body = await ctx.json();
      const days = body.expiresInDays ?? 7;
      if (![1, 7, 30].includes(days as number)) throw invalid(["expiresInDays"]);
      const now = state.now();
      const live = [...linksOf(state).values()].filter((l) => l.fileId === file.id && l.expiresAt > now);
      if (live.length >= MAX_LINKS) throw new HttpError(409, "too_many_links", "This file has too many links");
      const link: Link = {
        id: `lnk_${randomBytes(6).toString("hex")}`,
        token: randomBytes(18).toString("base64url"),
        fileId: file.id,
        userId: file.userId,
        expiresAt: now + (days as number) * 86_400_000,
        opens: 0,
        createdBy: who!.user.id,
      };
      linksOf(state).set(link.id, link);
      return { status: 201, json: linkRecord(ctx, link) };
    }),

    route("edge", "POST", `${BASE}/:id/restore`, true, (ctx, { state }, who) => {
      const file = state.files.get(ctx.params.id ?? "");
      if (!file || file.userId !== who!.user.id) throw notFound("No such file");
      if (file.deletedAt === undefined) return { json: withKind(file) };
      if ((file.restorableUntil ?? 0) <= state.now()) throw notFound("This file can no longer be restored");
      delete file.deletedAt;
      delete file.restorableUntil;
      fileEvent(state, file, "file.restored");
      return { json: withKind(file) };
    }),

    route("edge", "DELETE", `${BASE}/:id`, true, (ctx, { state }, who) => {
      const file = liveFile(state, who, ctx.params.id);
      deleteStored(state, file);
      return { json: { restorableUntil: new Date(file.restorableUntil!).toISOString() } };
    }),

    // A public link: anyone with the address downloads the file until the link expires.
    route("edge", "GET", "/u/public/files/:token", false, (ctx, { state }) => {
      const now = state.now();
      const link = [...linksOf(state).values()].find((l) => l.token === ctx.params.token && l.expiresAt > now);
      const file = link ? state.files.get(link.fileId) : undefined;
      if (!link || !file || file.deletedAt !== undefined) throw notFound("This link has expired or was stopped");
      link.opens++;
      return {
        status: 200,
        body: file.bytes,
        headers: { "content-type": file.mime ?? "application/octet-stream", "content-disposition": `attachment; filename*=UTF-8''${encodeURIComponent(file.name)}` },
      };
    }),
  ];
}

/** Deletes a file (restorable for a while); its links stop with it and its owner's windows are told. */
export function deleteStored(state: State, file: StoredFile): void {
  file.deletedAt = state.now();
  file.restorableUntil = file.deletedAt + RESTORE_MS;
  for (const l of [...linksOf(state).values()]) if (l.fileId === file.id) linksOf(state).delete(l.id);
  fileEvent(state, file, "file.deleted");
}

/** Forgets deleted files at once, as when their time to be restored has passed. */
export function purgeDeleted(state: State, userId: string): number {
  let n = 0;
  for (const f of state.files.values()) {
    if (f.userId === userId && f.deletedAt !== undefined) {
      f.restorableUntil = f.deletedAt;
      n++;
    }
  }
  return n;
}
