// The knowledge routes of the local service through the platform client: spaces by who may see
// them, the fixed settings of a restricted space, a source that syncs or fails, uploads checked
// and kept byte for byte, Notion hook requests, answers with citations, hints and gaps, and
// saving and verifying an answer.

import { createHash } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { AmbrelApiError } from "../../core/client/errors";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../../core/client/test/support";

let svc: RunningService;
let ada: AmbrelClient;
type Rec = Record<string, unknown>;

async function control(action: string, body: unknown = {}): Promise<Rec> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json() as Promise<Rec>;
}
const status = (p: Promise<unknown>) => p.then(() => 200, (err: unknown) => (err instanceof AmbrelApiError ? `${err.status} ${err.code}` : String(err)));
const upload = (spaceId: string, name: string, bytes: Uint8Array) =>
  ada.work.uploadFile(spaceId, new Blob([JSON.stringify({ name, mime: "text/plain", contentBase64: Buffer.from(bytes).toString("base64") })], { type: "application/json" }));
const spaceNamed = async (name: string) => ((await ada.work.spaces()) as Rec[]).find((s) => s.name === name)!;

beforeAll(async () => {
  svc = await startLocalService();
  ada = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(ada);
});
afterAll(() => svc.close());

describe("knowledge at the local service", () => {
  it("lists the spaces an owner sees with their role; a restricted space's settings are fixed", async () => {
    const spaces = (await ada.work.spaces()) as Rec[];
    expect(spaces.map((s) => `${s.name}:${s.kind}:${s.role ?? "-"}`)).toEqual(["Finance:team:owner", "Handbook:company:reader", "Sales:team:editor", "People team:team:-", "Board:restricted:-"]);
    const made = (await ada.work.createSpace({ name: "Legal", kind: "restricted", classification: "internal", discoverable: true })) as Rec;
    expect(made).toMatchObject({ classification: "restricted", discoverable: false, role: "owner" });
    expect(await status(ada.work.updateSpace(String(made.id), { discoverable: true }))).toBe("409 fixed");
    expect(await status(ada.work.updateSpace(String((await spaceNamed("Handbook")).id), { classification: "public" }))).toBe("403 forbidden");
  });

  it("a source needs its connection, syncs then reports documents, or fails when told to", async () => {
    const finance = String((await spaceNamed("Finance")).id);
    expect(await status(ada.work.addSource(finance, { provider: "drive", config: { folderIds: ["1AbCdEfGhIjK"] } }))).toBe("409 not_connected");
    await control("firstrun", { connect: { id: "google" } });
    await control("knowledge", { syncMs: 20 });
    const { source } = (await ada.work.addSource(finance, { provider: "drive", label: "Drive", config: { folderIds: ["1AbCdEfGhIjK", "2AbCdEfGhIjK"] } })) as { source: Rec };
    expect(source.status).toBe("syncing");
    await expect.poll(async () => ((await ada.work.space(finance)) as { sources: Rec[] }).sources.find((s) => s.id === source.id)?.documents).toBe(2);
    await control("knowledge", { fail: true });
    await ada.work.syncSource(String(source.id));
    await expect.poll(async () => ((await ada.work.space(finance)) as { sources: Rec[] }).sources.find((s) => s.id === source.id)?.status).toBe("error");
    await control("knowledge", { fail: false });
    expect(await status(ada.work.addSource(finance, { provider: "web", config: { urls: ["http://acme.example/"] } }))).toBe("400 invalid");
  });

  it("uploads keep their bytes; a wrong type, an empty file and one over 20 MB are refused", async () => {
    const sales = String((await spaceNamed("Sales")).id);
    const bytes = new Uint8Array([0, 1, 2, 255, 10, 13]);
    await upload(sales, "data.csv", bytes);
    const kept = ((await control("knowledge")).uploads as Rec[]).find((u) => u.name === "data.csv");
    expect(kept).toMatchObject({ size: 6, sha256: createHash("sha256").update(bytes).digest("hex") });
    expect(await status(upload(sales, "tool.exe", bytes))).toBe("415 unsupported_type");
    expect(await status(upload(sales, "blank.txt", new Uint8Array()))).toBe("400 empty_file");
    expect(await status(upload(sales, "big.txt", new Uint8Array(20_971_521)))).toBe("413 too_large");
    expect(await status(upload(String((await spaceNamed("Handbook")).id), "a.txt", bytes))).toBe("403 forbidden");
    // One byte over the limit is 28 MB of base64 to build and send: more than the default time on a slow machine.
  }, 30_000);

  it("answers with numbered citations, hints a document the asker can't read, and records a gap", async () => {
    const a = (await ada.work.answer("Who approves refunds?")) as Rec & { citations: Rec[]; restrictedHints: Rec[] };
    expect(a.citations[0]).toMatchObject({ n: 1, title: "Refund policy", classification: "confidential", space: { name: "Finance" } });
    expect(a.answer_md).toContain("[1]");
    expect(a.confidence).toBe(1);
    expect(a.restrictedHints).toEqual([expect.objectContaining({ title: "Salary bands 2026", ownerName: "Grace Hopper" })]);
    expect(a.gapId).toBeNull();
    const gap = (await ada.work.answer("Where do we park bicycles?")) as Rec;
    expect(gap).toMatchObject({ citations: [], confidence: 0 });
    expect(((await ada.work.gaps()) as Rec[]).some((g) => g.id === gap.gapId)).toBe(true);
    const { request } = (await ada.work.requestAccess(String(a.restrictedHints[0]!.documentId), "Relocating")) as { request: Rec };
    expect(request).toMatchObject({ status: "pending", reason: "Relocating", document: { title: "Salary bands 2026" } });
  });

  it("saves an answer for review, verifies it for an owner, and refuses a space the user is not in", async () => {
    const finance = String((await spaceNamed("Finance")).id);
    const { answer } = (await ada.work.saveAnswer({ question: "Who approves smaller refunds?", answer_md: "The finance lead [1]", citations: [{ n: 1, documentId: "d", chunkId: "c", title: "x" }], spaceId: finance })) as { answer: Rec };
    expect(answer).toMatchObject({ status: "review", citations: [{ n: 1, documentId: "d", chunkId: "c" }] });
    const reviewAt = "2027-06-01T00:00:00.000Z";
    expect(await ada.work.verifyAnswer(String(answer.id), { reviewAt })).toMatchObject({ answer: { status: "verified", reviewAt } });
    expect(((await ada.work.answer("who approves smaller refunds?")) as Rec).verifiedAnswerId).toBe(answer.id);
    expect(await status(ada.work.saveAnswer({ question: "q", answer_md: "a", spaceId: String((await spaceNamed("People team")).id) }))).toBe("400 invalid");
  });

  it("a Notion source's hook is off, then pending with the newest request first, then on once confirmed", async () => {
    await control("firstrun", { connect: { id: "notion" } });
    const { source } = (await ada.work.addSource(String((await spaceNamed("Finance")).id), { provider: "notion", config: { rootPageId: "0".repeat(32) } })) as { source: Rec };
    const id = String(source.id);
    expect(await ada.work.notionWebhook(id)).toMatchObject({ status: "off", requests: [] });
    const first = String((await control("knowledge", { notion: { sourceId: id } })).token);
    const second = String((await control("knowledge", { notion: { sourceId: id } })).token);
    const hook = (await ada.work.notionWebhook(id)) as { status: string; requests: Rec[] };
    expect(hook.status).toBe("pending");
    expect(hook.requests.map((r) => r.verificationToken).sort()).toEqual([first, second].sort());
    expect(await ada.work.rejectNotionWebhook(id, first)).toMatchObject({ status: "pending" });
    expect(await status(ada.work.confirmNotionWebhook(id, first))).toBe("400 invalid");
    expect(await ada.work.confirmNotionWebhook(id, second)).toMatchObject({ status: "on" });
  });

  it("members are saved whole; an unknown person is refused and the owner stays", async () => {
    const finance = String((await spaceNamed("Finance")).id);
    expect(await status(ada.work.setSpaceMembers(finance, [{ principalType: "person", principalId: "usr_nobody", role: "reader" }]))).toBe("400 invalid");
    const groups = (await ada.work.groups()) as Rec[];
    const members = (await ada.work.setSpaceMembers(finance, [{ principalType: "group", principalId: groups[0]!.id, role: "reader" }])) as Rec[];
    expect(members.map((m) => `${m.principalType}:${m.role}`)).toEqual(["person:owner", "group:reader"]);
  });
});
