// Uploads against the local service, and the content check.

import { createHash } from "node:crypto";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "./client";
import { contentMismatch, sniffKind } from "./sniff";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "./test/support";
import { CHUNK_MAX, nextChunkSize } from "./upload";

const SINGLE = "POST /u/ambrel-cloud/files";
const CREATE = "POST /u/ambrel-cloud/files/uploads";
const CHUNK = "PUT /u/ambrel-cloud/files/uploads/:id";
const COMPLETE = "POST /u/ambrel-cloud/files/uploads/:id/complete";
const DELETE = "DELETE /u/ambrel-cloud/files/uploads/:id";
const MiB = 1_048_576;

let svc: RunningService;
let client: AmbrelClient;

beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring().store() });
  await signIn(client);
});
afterAll(async () => {
  client.dispose();
  await svc.close();
});
afterEach(() => {
  svc.control.clearForced();
  svc.control.resetCounters();
});

function bytes(size: number, seed = 7): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}
const sha = (b: Uint8Array) => createHash("sha256").update(b).digest("hex");
const stored = (id: string) => svc.control.snapshot().files.find((f) => f.id === id);

describe("uploads", () => {
  it.each([
    [MiB, { [SINGLE]: 1 }],
    [MiB + 1, { [CREATE]: 1, [COMPLETE]: 1 }],
  ])("of %i bytes take the right road", async (size, calls) => {
    const data = bytes(size);
    const progress: number[] = [];
    const file = (await client.uploadFile(
      { name: "notes.bin", size, data: new Blob([data]) },
      { sessionId: "s1", onProgress: (sent) => progress.push(sent) },
    )) as { id: string; size: number };

    expect(file).toMatchObject({ size, sessionId: "s1" });
    expect(stored(file.id)?.sha256).toBe(sha(data));
    const counts = svc.control.counters();
    for (const [key, n] of Object.entries(calls)) expect(counts[key]).toBe(n);
    if (size <= MiB) expect(counts[CREATE]).toBeUndefined();
    else expect(counts[SINGLE]).toBeUndefined();
    expect(progress.at(-1)).toBe(size);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
  });

  it("resume from the service's offset after a 409", async () => {
    const size = 3 * MiB + 5;
    const data = bytes(size, 11);
    let armed = false;
    const flights: [number, number][] = [];
    const file = (await client.uploadFile(
      // A reading function, as for files read piecewise from the desktop.
      { name: "video.raw", size, mime: "application/x-raw", data: (from, to) => data.slice(from, to) },
      {
        onProgress: (_sent, _total, { inFlight }) => {
          flights.push(inFlight);
          if (!armed && inFlight[0] > 0) {
            armed = true;
            svc.control.uploadConflict(100_000);
          }
        },
      },
    )) as { id: string; mime: string };

    expect(stored(file.id)?.sha256).toBe(sha(data));
    expect(file.mime).toBe("application/x-raw");
    expect(flights.some(([from]) => from === 100_000)).toBe(true);
    expect(svc.control.count(DELETE)).toBe(0);
  });

  it("cancelled through the signal fail as cancelled and delete the upload", async () => {
    const controller = new AbortController();
    const upload = client.uploadFile(
      { name: "big.bin", size: 2 * MiB, data: bytes(2 * MiB) },
      { signal: controller.signal, onProgress: (_s, _t, { inFlight }) => inFlight[0] > 0 && controller.abort() },
    );

    await expect(upload).rejects.toMatchObject({ name: "AbortError", message: "The upload was cancelled." });
    await vi.waitFor(() => expect(svc.control.count(DELETE)).toBe(1));
    expect(svc.control.snapshot().uploads).toEqual([]);
    expect(svc.control.count(COMPLETE)).toBe(0);
  });

  it.each([
    [503, true],
    [501, false],
    [400, false],
  ])("retry a chunk answered %i only when that is worth it", async (status, retried) => {
    svc.control.force({ method: "PUT", path: "/u/ambrel-cloud/files/uploads/:id", status, code: "busy" });
    const data = bytes(MiB + 10);
    const upload = client.uploadFile({ name: "r.bin", size: data.length, data }, { retryDelayMs: 1 });

    if (retried) {
      const file = (await upload) as { id: string };
      expect(stored(file.id)?.sha256).toBe(sha(data));
      expect(svc.control.count(DELETE)).toBe(0);
    } else {
      await expect(upload).rejects.toMatchObject({ status });
      await vi.waitFor(() => expect(svc.control.count(DELETE)).toBe(1));
      expect(svc.control.count(CHUNK)).toBe(1);
    }
  });

  it("of an empty file fail before sending anything", async () => {
    await expect(client.uploadFile({ name: "a.txt", size: 0, data: new Uint8Array() })).rejects.toMatchObject({
      name: "AmbrelApiError",
      status: 400,
      code: "empty_file",
      message: "“a.txt” is empty (0 bytes), so there's nothing to send.",
    });
    expect(svc.control.counters()).toEqual({});
  });

  it("report content that contradicts the extension, and still go up", async () => {
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
    const checks: unknown[] = [];
    await client.uploadFile({ name: "Report.PDF", size: png.length, data: png }, { onContentCheck: (m) => checks.push(m) });
    expect(checks).toEqual([{ ext: "pdf", expected: "pdf", actual: "image" }]);
    expect(svc.control.count(SINGLE)).toBe(1);
  });
});

describe("chunk sizes", () => {
  it.each([
    // current, ceiling, measured, next
    [262_144, CHUNK_MAX, { bytes: 262_144, ms: 100 }, 1_048_576], // four times at most
    [262_144, CHUNK_MAX, { bytes: 262_144, ms: 1_000 }, 393_216], // rate × 1.5 s, in 64 KiB steps
    [262_144, CHUNK_MAX, { bytes: 262_144, ms: 60_000 }, 262_144], // never below 256 KiB
    [4_194_304, CHUNK_MAX, { bytes: 4_194_304, ms: 10 }, CHUNK_MAX], // never above the ceiling
    [1_048_576, CHUNK_MAX, "halve", 524_288],
    [300_000, CHUNK_MAX, "halve", 262_144],
    [100_000, 100_000, { bytes: 100_000, ms: 1 }, 100_000], // a ceiling below 256 KiB
  ] as const)("%i (ceiling %i) after %o → %i", (current, ceiling, measured, next) => {
    expect(nextChunkSize(current, ceiling, measured)).toBe(next);
  });
});

describe("content sniffing", () => {
  const text = (s: string) => new TextEncoder().encode(s);
  const at = (prefix: number[] | string, offset = 0, length = 32) => {
    const out = new Uint8Array(length);
    out.set(typeof prefix === "string" ? text(prefix) : prefix, offset);
    return out;
  };

  it.each([
    ["nothing", new Uint8Array(), "unknown"],
    ["a PDF mark after other bytes", text("junk\n%PDF-1.7\n"), "pdf"],
    ["PNG", at([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), "image"],
    ["JPEG", at([0xff, 0xd8, 0xff, 0xe0]), "image"],
    ["GIF", at("GIF89a"), "image"],
    ["WebP", at("RIFF\0\0\0\0WEBPVP8 "), "image"],
    ["AVIF", at("\0\0\0\x1cftypavif"), "image"],
    ["MP4", at("\0\0\0\x1cftypisom"), "media"],
    ["ID3", at("ID3\x04"), "media"],
    ["Ogg", at("OggS"), "media"],
    ["FLAC", at("fLaC"), "media"],
    ["Matroska", at([0x1a, 0x45, 0xdf, 0xa3]), "media"],
    ["WAVE", at("RIFF\0\0\0\0WAVEfmt "), "media"],
    ["an MPEG audio frame", at([0xff, 0xfb, 0x90, 0x00]), "media"],
    ["zip", at("PK\x03\x04"), "zip"],
    ["an empty zip", at("PK\x05\x06"), "zip"],
    ["a compound document", at([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), "ole"],
    ["UTF-8 text with usual controls", text("héllo wörld\r\n\ttabs\x1b[0m\f"), "text"],
    ["UTF-16 with its mark", Uint8Array.from([0xff, 0xfe, 0x68, 0x00, 0x69, 0x00]), "text"],
    ["UTF-8 cut mid-character", text("a\u00e9").subarray(0, 2), "text"],
    ["a NUL", text("a\0b"), "binary"],
    ["many controls", text("abc\x01\x02\x03def"), "binary"],
    ["invalid UTF-8", Uint8Array.from([0xc3, 0x28, 0x41]), "binary"],
  ])("%s", (_name, head, kind) => {
    expect(sniffKind(head)).toBe(kind);
  });

  it.each([
    ["scan.pdf", at([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), { ext: "pdf", expected: "pdf", actual: "image" }],
    ["photo.jpg", text("%PDF-1.4"), { ext: "jpg", expected: "image", actual: "pdf" }],
    ["sheet.xlsx", at("PK\x03\x04"), null],
    ["sheet.docx", at([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), { ext: "docx", expected: "zip", actual: "ole" }],
    ["notes.txt", at("PK\x03\x04"), null], // no expectation for .txt
    ["empty.pdf", new Uint8Array(), null],
  ])("%s", (name, head, mismatch) => {
    expect(contentMismatch(name, head)).toEqual(mismatch);
  });
});
