// Reading files for the viewer against the local service: the document preview in ranges, its
// retries, an answer without a total, a text file's first megabyte and an archive's tail.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { makePdf, makeZip } from "../../../tests/fakes/service/src/files/makers";
import type { AmbrelClient } from "../../core/client";
import { Keyring, pageClient, recordingFetch, signIn, startLocalService, type RunningService } from "../../core/client/test/support";
import { listArchive } from "./ArchiveBody";
import type { PreviewItem } from "./body";
import { openItemSource } from "./PdfBody";
import { FIRST_RANGE, MIN_READ, type PreviewSource } from "./source";
import { readHead } from "./TextBody";

let svc: RunningService;
let client: AmbrelClient;
let sent: { method: string; path: string; headers: Headers }[];

beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
beforeEach(async () => {
  sent = [];
  client = pageClient(svc, { store: new Keyring(0).store(), fetch: recordingFetch(sent) });
  await signIn(client);
  svc.control.clearForced();
  sent.length = 0;
});

/** Stores a file for the demo account through the control endpoint; answers it as the viewer gets it. */
async function store(name: string, bytes: Buffer, extra: Record<string, unknown> = {}): Promise<PreviewItem & { id: string; size: number }> {
  const res = await fetch(`${svc.controlUrl}/files`, {
    method: "POST",
    headers: { "x-control-token": svc.controlToken },
    body: JSON.stringify({ files: [{ name, base64: bytes.toString("base64"), ...extra }] }),
  });
  const { files } = (await res.json()) as { files: { id: string; name: string; size: number; mime: string | null }[] };
  return files[0]!;
}

const fileRequests = () => sent.filter((r) => r.path.includes("/ambrel-cloud/files/"));
const ranges = () => fileRequests().map((r) => r.headers.get("range"));
const signal = () => new AbortController().signal;
const bytesOf = (n: number) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 31 + (i >> 9)) & 0xff));
const whole = (s: PreviewSource) => (s.kind === "whole" ? Buffer.from(s.data) : null);

describe("a document's preview", () => {
  it("loads a 200 KB PDF whole from the first range request", async () => {
    const pdf = makePdf(["Small"], 200_000);
    const item = await store("small.pdf", pdf);
    const source = await openItemSource(client, item, signal());
    expect(whole(source)?.equals(pdf)).toBe(true);
    expect(ranges()).toEqual([`bytes=0-${FIRST_RANGE - 1}`]);
    expect(fileRequests()[0]!.path).toBe(`/u/ambrel-cloud/files/${item.id}/preview`);
  });

  it("reads a larger PDF in ranges of at least 256 KiB from where a read starts", async () => {
    const pdf = makePdf(["Big"], 1_000_000);
    const item = await store("big.pdf", pdf);
    const source = await openItemSource(client, item, signal());
    if (source.kind !== "ranged") throw new Error(`read ${source.kind}`);
    expect([source.length, source.initial.length]).toEqual([pdf.length, FIRST_RANGE]);
    expect(Buffer.from(source.initial).equals(pdf.subarray(0, FIRST_RANGE))).toBe(true);
    const part = await source.read(600_000, 600_010);
    expect(Buffer.from(part).equals(pdf.subarray(600_000, 600_000 + MIN_READ))).toBe(true);
    // Near the end the read stops at the file's last byte.
    const tail = await source.read(pdf.length - 100, pdf.length);
    expect(Buffer.from(tail).equals(pdf.subarray(pdf.length - 100))).toBe(true);
    expect(ranges()).toEqual([`bytes=0-${FIRST_RANGE - 1}`, `bytes=600000-${600_000 + MIN_READ - 1}`, `bytes=${pdf.length - 100}-${pdf.length - 1}`]);
  });

  it("tries again after a 503 and gives up after three failures", async () => {
    const item = await store("retry.pdf", makePdf(["Retry"]));
    const path = `/u/ambrel-cloud/files/${item.id}/preview`;
    svc.control.force({ path, status: 503, code: "unavailable", times: 1 });
    expect((await openItemSource(client, item, signal())).kind).toBe("whole");
    expect(fileRequests()).toHaveLength(2);

    sent.length = 0;
    svc.control.force({ path, status: 502, code: "bad_gateway", times: 3 });
    await expect(openItemSource(client, item, signal())).rejects.toMatchObject({ status: 502 });
    expect(fileRequests()).toHaveLength(3);

    sent.length = 0;
    svc.control.force({ path, status: 404, code: "not_found", times: 1 });
    await expect(openItemSource(client, item, signal())).rejects.toMatchObject({ status: 404 });
    expect(fileRequests()).toHaveLength(1);
  });

  it("takes a PDF's own size when its ranges name no total", async () => {
    const pdf = makePdf(["No total"], 700_000);
    const item = await store("streamed.pdf", pdf, { unknownTotal: true });
    const source = await openItemSource(client, item, signal());
    expect(source.kind === "ranged" && source.length).toBe(pdf.length);
  });

  it("reads an office file's converted preview whole when its ranges name no total", async () => {
    // The record's size is the document's, not the converted PDF's: it must not bound the preview.
    const item = await store("plan.docx", bytesOf(400_000), { mime: "application/vnd.openxmlformats-officedocument.wordprocessingml.document" });
    const source = await openItemSource(client, item, signal());
    const data = whole(source);
    expect(data?.subarray(0, 5).toString("latin1")).toBe("%PDF-");
    expect(data?.subarray(-6).toString("latin1")).toBe("%%EOF\n");
    expect(ranges()).toEqual([`bytes=0-${FIRST_RANGE - 1}`, null]);
  });
});

describe("text and archives", () => {
  it("reads the first 1 MiB of a 1.1 MB text file with a range request", async () => {
    const text = Buffer.from("é".repeat(550_000)); // 1.1 MB
    const item = await store("long.log", text);
    const head = await readHead(client, item.id, item.size, 1_048_576, signal());
    expect([head.bytes.length, head.cut]).toEqual([1_048_576, true]);
    expect(ranges()).toEqual(["bytes=0-1048575"]);
  });

  it("reads a file of unknown size up to the limit and says it goes on", async () => {
    const item = await store("unknown.md", bytesOf(5_000));
    const head = await readHead(client, item.id, null, 4_096, signal());
    expect([head.bytes.length, head.cut, ranges()]).toEqual([4_096, true, [null]]);
  });

  it("lists an archive from its tail, past a comment near 64 KB", async () => {
    const zip = makeZip(
      [{ name: "big.bin", data: bytesOf(400_000) }, { name: "docs/" }, { name: "docs/read me.txt", data: Buffer.from("hi") }],
      { comment: "x".repeat(65_000) },
    );
    const item = await store("bundle.zip", zip);
    const listing = await listArchive(client, item.id, signal());
    expect(listing.ok && listing.entries.map((e) => [e.name, e.size, e.folder])).toEqual([
      ["big.bin", 400_000, false],
      ["docs/", 0, true],
      ["docs/read me.txt", 2, false],
    ]);
    expect(ranges()).toEqual(["bytes=-262144"]);
  });
});
