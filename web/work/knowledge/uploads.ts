// The files a user drops or picks for a space: which are taken into the queue and which are
// refused (wrong type by the last extension, empty, over the size limit, beyond the 20th), each
// file once; and a file read as base64, just before its upload, so a long queue holds no copies.

import { KNOWLEDGE_UPLOAD_MAX_BYTES, KNOWLEDGE_UPLOAD_TYPES } from "../../core/schemas/constants";

export const MAX_FILES = 20;

export type UploadRefusal = { kind: "type" | "empty" | "size"; name: string } | { kind: "count" };

/** The extension after the last ".", lower-cased; "" when there is none. */
export const extensionOf = (name: string): string => {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
};

/** A file's identity in the queue: the same name, size and modification time are the same file. */
export const fileKey = (f: Pick<File, "name" | "size" | "lastModified">): string => `${f.name}\u0000${f.size}\u0000${f.lastModified}`;

/** The queue with the taken files added, and the refusals (the count one at most once). */
export function queueFiles(queued: readonly File[], incoming: readonly File[]): { queue: File[]; refused: UploadRefusal[] } {
  const queue = [...queued];
  const refused: UploadRefusal[] = [];
  const seen = new Set(queue.map(fileKey));
  let tooMany = false;
  for (const f of incoming) {
    if (seen.has(fileKey(f))) continue;
    if (!(KNOWLEDGE_UPLOAD_TYPES as readonly string[]).includes(extensionOf(f.name))) refused.push({ kind: "type", name: f.name });
    else if (f.size === 0) refused.push({ kind: "empty", name: f.name });
    else if (f.size > KNOWLEDGE_UPLOAD_MAX_BYTES) refused.push({ kind: "size", name: f.name });
    else if (queue.length >= MAX_FILES) tooMany = true;
    else {
      queue.push(f);
      seen.add(fileKey(f));
    }
  }
  if (tooMany) refused.push({ kind: "count" });
  return { queue, refused };
}

/** The file's bytes as base64, without a data-URL prefix. */
export function readBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

/** The body `uploadFile` sends: JSON with its type. */
export async function uploadBody(file: File): Promise<Blob> {
  const contentBase64 = await readBase64(file);
  return new Blob([JSON.stringify({ name: file.name, mime: file.type || "application/octet-stream", contentBase64 })], { type: "application/json" });
}
