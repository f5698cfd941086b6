// The local service's own records as the platform client sees them: chats, pairing a computer,
// and the saved store that the local run keeps between starts.

import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "./client";
import { DEMO_USER, Keyring, pageClient, signIn, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService({ users: [DEMO_USER, { email: "bo@example.com", password: "another password", name: "Bo" }] });
});
afterAll(() => svc.close());

async function signedIn(service: RunningService, store = new Keyring(0).store(), email = DEMO_USER.email): Promise<AmbrelClient> {
  const client = pageClient(service, { store });
  if (email === DEMO_USER.email) await signIn(client);
  else await client.login(email, "another password");
  return client;
}

describe("chats", () => {
  it("are made, listed newest first, renamed and archived, with titles unique per account", async () => {
    const client = await signedIn(svc);
    const a = (await client.createSession("Trip")) as { id: string };
    const b = (await client.createSession()) as { id: string };
    await client.chat(b.id, "first words", () => {});
    expect((await client.sessions()).slice(0, 2).map((s) => [s.id, s.title])).toEqual([
      [b.id, "first words"],
      [a.id, "Trip"],
    ]);

    await expect(client.createSession("trip")).rejects.toMatchObject({ status: 409, message: expect.stringContaining("already exists") });
    await expect(client.renameSession(b.id, "TRIP")).rejects.toMatchObject({ status: 409 });
    expect(await client.renameSession(b.id, "Notes")).toMatchObject({ id: b.id, title: "Notes" });

    await client.archiveSession(a.id, true);
    expect((await client.sessions()).map((s) => s.id)).not.toContain(a.id);
    expect((await client.archivedSessions()).map((s) => (s as { id?: unknown }).id)).toEqual([a.id]);
  });

  it("are each account's own, and gone once deleted", async () => {
    const client = await signedIn(svc);
    const { id } = (await client.createSession()) as { id: string };
    const other = await signedIn(svc, undefined, "bo@example.com");
    await expect(other.session(id)).rejects.toMatchObject({ status: 404 });
    await expect(other.deleteSession(id)).rejects.toMatchObject({ status: 404 });
    expect(await other.sessions()).toEqual([]);

    await client.deleteSession(id);
    await expect(client.session(id)).rejects.toMatchObject({ status: 404 });
  });

  it("deleted while answering stay deleted once the stopped run ends", async () => {
    const client = await signedIn(svc);
    const { id } = (await client.createSession()) as { id: string };
    const events: string[] = [];
    const chat = client.chat(id, "slow", (e) => events.push(e.type));
    await vi.waitFor(() => expect(events).toContain("assistant.delta"));
    await client.deleteSession(id);
    await chat;
    expect(events.at(-1)).toBe("run.cancelled");
    await expect(client.session(id)).rejects.toMatchObject({ status: 404 });
    expect(svc.live.sessions.has(id)).toBe(false);
  });

  it("pages their history from the newest end", async () => {
    const client = await signedIn(svc);
    const { id } = (await client.createSession()) as { id: string };
    await client.chat(id, "one", () => {});
    await client.chat(id, "two", () => {});
    const contents = (rows: unknown[]) => rows.map((r) => (r as { content: string }).content);
    expect(await client.messagesPage(id, { limit: 3 }).then((p) => ({ ...p, rows: contents(p.rows) }))).toEqual({
      rows: ["You said: one", "two", "You said: two"],
      more: true,
    });
    expect(contents((await client.messagesPage(id, { limit: 3, offset: 3 })).rows)).toEqual(["one"]);
  });
});

describe("pairing a computer", () => {
  const helper = async (path: string, body: unknown) => {
    const res = await fetch(`${svc.apiUrl}/v1/nodes/pair/${path}`, {
      method: "POST",
      headers: { "content-type": "application/json", "user-agent": "quarn-node/1.0" },
      body: JSON.stringify(body),
    });
    return res.status === 204 ? null : ((await res.json()) as Record<string, unknown>);
  };
  const start = async () => (await helper("start", { name: "Desk PC", os: "linux" })) as { pairingId: string; code: string; url: string; expiresIn: number };
  const poll = async (pairingId: string) => (await helper("poll", { pairingId }))?.status;

  it("is approved by the signed-in account through its code, and the computer joins the devices", async () => {
    const client = await signedIn(svc);
    const pairing = await start();
    expect(pairing).toMatchObject({ code: expect.stringMatching(/^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/), expiresIn: 600 });
    expect(pairing.pairingId).toMatch(/^[0-9a-f]{32}$/);
    expect(new URL(pairing.url).searchParams.get("pair")).toBe(pairing.code);
    expect(await poll(pairing.pairingId)).toBe("pending");

    // People type codes in any case, with or without the dash.
    const typed = pairing.code.replace("-", " ").toLowerCase();
    expect(await client.pairInfo(typed)).toMatchObject({ name: "Desk PC", os: "linux", platform: "computer", requester: { agent: "quarn-node/1.0" } });
    const answer = (await client.approveNode(typed)) as { name: string; deviceId: string };
    expect(answer).toMatchObject({ name: "Desk PC", deviceId: expect.stringMatching(/^dev_/) });
    expect(await helper("poll", { pairingId: pairing.pairingId })).toEqual({ status: "approved", approvedBy: { email: DEMO_USER.email }, deviceId: answer.deviceId });

    expect((await client.computers()).find((c) => c.id === answer.deviceId)).toMatchObject({ name: "Desk PC", computer: true });
    expect((await client.devices()) as unknown[]).toContainEqual(expect.objectContaining({ id: answer.deviceId, platform: "node" }));
    await expect(client.approveNode(pairing.code)).rejects.toMatchObject({ status: 404, code: "invalid_code" });
  });

  it.each([
    ["denied", (client: AmbrelClient, p: { code: string }) => client.denyPairing(p.code)],
    ["cancelled", (_client: AmbrelClient, p: { pairingId: string }) => helper("cancel", { pairingId: p.pairingId })],
    ["expired", () => svc.control.settings({ clockSkewMs: 601_000 })],
  ] as const)("ends %s, and its code no longer works", async (status, end) => {
    const client = await signedIn(svc);
    const pairing = await start();
    try {
      await end(client, pairing);
      expect(await poll(pairing.pairingId)).toBe(status);
      await expect(client.pairInfo(pairing.code)).rejects.toMatchObject({ status: 404, code: "invalid_code" });
    } finally {
      svc.control.settings({ clockSkewMs: 0 });
    }
  });
});

describe("the saved store", () => {
  let dir: string;
  beforeAll(async () => {
    dir = await mkdtemp(join(tmpdir(), "quarn-service-"));
  });
  afterAll(() => rm(dir, { recursive: true, force: true }));

  it("brings back the accounts, sessions and chats of the last start, and holds no password or token", async () => {
    const first = await startLocalService({ dataDir: dir });
    const store = new Keyring(0).store();
    const client = await signedIn(first, store);
    const { id } = (await client.createSession("Kept")) as { id: string };
    await client.chat(id, "remember me", () => {});
    const token = (await client.accessToken()) as string;
    await first.close();

    const saved = await readFile(join(dir, "state.json"), "utf8");
    expect(saved).toContain("remember me");
    expect(saved).not.toContain(DEMO_USER.password);
    expect(saved).not.toContain(token);
    expect((await stat(join(dir, "state.json"))).mode & 0o777).toBe(0o600);

    const second = await startLocalService({ dataDir: dir });
    try {
      // The page signed in before the restart goes on with its saved tokens, refreshed once.
      const again = pageClient(second, { store });
      expect(await again.restore()).toBe(true);
      second.control.expireAccess();
      expect((await again.sessions()).map((s) => [s.id, s.title])).toEqual([[id, "Kept"]]);
      expect(await again.accessToken()).not.toBe(token);
      const history = await again.history(id);
      expect(history.messages.map((m) => (m as { content: string }).content)).toEqual(["remember me", "You said: remember me"]);

      // The chat's numbers go on from where they were, and the password still signs in.
      const before = ((await again.sessionState(id)) as { lastSeq: number }).lastSeq;
      await again.chat(id, "and again", () => {});
      expect(((await again.sessionState(id)) as { lastSeq: number }).lastSeq).toBeGreaterThan(before);
      await signedIn(second);
    } finally {
      await second.close();
    }
  });
});
