// Files on the cloud instance: one-request uploads up to 1 MiB and resumable chunked uploads.

import { HttpError, invalid, notFound } from "../http";
import { id, type State, type User } from "../state";
import { storeFile } from "../files/routes";
import { nonEmpty, route, type Route, type Who } from "./types";

export const SINGLE_UPLOAD_MAX = 1_048_576;
const BASE = "/u/ambrel-cloud/files";

const store = (state: State, user: User, name: string, mime: string | null, sessionId: string | null, bytes: Buffer) =>
  storeFile(state, user, { name, mime, sessionId, bytes });

function ownUpload(state: State, who: Who | null, uploadId: string | undefined) {
  const upload = uploadId ? state.uploads.get(uploadId) : undefined;
  if (!upload || upload.userId !== who!.user.id) throw notFound("No such upload");
  return upload;
}

const conflict = (code: string, message: string, received: number) =>
  new HttpError(409, code, message, { received }, undefined, { received });

export const uploadRoutes: Route[] = [
  route("edge", "POST", BASE, true, async (ctx, { state }, who) => {
    const name = ctx.url.searchParams.get("name");
    if (!nonEmpty(name)) throw invalid(["name"]);
    const bytes = await ctx.body();
    if (bytes.length === 0) throw new HttpError(400, "empty_file", "The file is empty");
    if (bytes.length > SINGLE_UPLOAD_MAX) throw new HttpError(413, "too_large", "Use a resumable upload for files over 1 MiB");
    return { json: store(state, who!.user, name, ctx.url.searchParams.get("mime"), ctx.url.searchParams.get("sessionId"), bytes) };
  }),

  route("edge", "POST", `${BASE}/uploads`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const bad: string[] = [];
    if (!nonEmpty(body.name)) bad.push("name");
    if (!Number.isInteger(body.size) || (body.size as number) <= 0) bad.push("size");
    if (bad.length) throw invalid(bad);
    const upload = {
      id: id("upl_"),
      userId: who!.user.id,
      name: body.name as string,
      size: body.size as number,
      mime: nonEmpty(body.mime) ? body.mime : null,
      sessionId: nonEmpty(body.sessionId) ? body.sessionId : null,
      chunks: [],
      received: 0,
    };
    state.uploads.set(upload.id, upload);
    return { json: { uploadId: upload.id, chunkSize: state.settings.chunkSize } };
  }),

  route("edge", "PUT", `${BASE}/uploads/:id`, true, async (ctx, { state, control }, who) => {
    const upload = ownUpload(state, who, ctx.params.id);
    const bytes = await ctx.body();
    const pending = control.pendingConflict;
    if (pending && upload.received >= pending.after) {
      // A scripted loss: the service forgets the tail past `received` and refuses this chunk.
      control.pendingConflict = null;
      const keep = Math.max(0, Math.min(pending.received ?? upload.received, upload.received));
      const all = Buffer.concat(upload.chunks).subarray(0, keep);
      upload.chunks = [Buffer.from(all)];
      upload.received = keep;
      throw conflict("offset_mismatch", "Upload offset does not match", keep);
    }
    const offset = Number(ctx.url.searchParams.get("offset"));
    if (!Number.isInteger(offset) || offset !== upload.received) {
      throw conflict("offset_mismatch", "Upload offset does not match", upload.received);
    }
    if (bytes.length === 0 || upload.received + bytes.length > upload.size) throw invalid(["body"], "Chunk outside the file");
    upload.chunks.push(bytes);
    upload.received += bytes.length;
    return { json: { received: upload.received } };
  }),

  route("edge", "POST", `${BASE}/uploads/:id/complete`, true, (ctx, { state }, who) => {
    const upload = ownUpload(state, who, ctx.params.id);
    if (upload.received !== upload.size) throw conflict("incomplete", "Upload is not complete", upload.received);
    state.uploads.delete(upload.id);
    return { json: store(state, who!.user, upload.name, upload.mime, upload.sessionId, Buffer.concat(upload.chunks)) };
  }),


  route("edge", "DELETE", `${BASE}/uploads/:id`, true, (ctx, { state }, who) => {
    const upload = ownUpload(state, who, ctx.params.id);
    state.uploads.delete(upload.id);
    return { status: 204 };
  }),
];
