// Phone capture against the local service: a session on the service's origin, photos the phone
// (the control action) adds seen by a poll and served as images, consumed, closed and expired.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { pageClient, signIn, startLocalService, Keyring, type RunningService } from "../../core/client/test/support";
import { eduApi } from "../edu-api";

let svc: RunningService;
let client: AmbrelClient;

beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(client);
});
afterAll(() => svc.close());

const control = async (action: string, body: Record<string, unknown>) => {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  return (await res.json()) as Record<string, unknown>;
};

describe("capture sessions in the local service", () => {
  it("makes a session, lists the phone's photos in order, serves them as images and takes consumed ones off", async () => {
    const api = eduApi(client);
    await expect(api.createCapture({ kind: "study_set", id: "nope" } as never)).rejects.toMatchObject({ status: 404 });
    const s = await api.createCapture({ kind: "chat" });
    expect(s.status).toBe("open");
    expect(new URL(s.url).pathname).toMatch(/^\/c\/[\w-]{20}$/);
    expect(Date.parse(String(s.expiresAt))).toBeGreaterThan(Date.now());

    await control("capture", { add: 3 });
    const [a, b, c] = (await api.capture(s.id)).items;
    expect([a!.ord, b!.ord, c!.ord]).toEqual([1, 2, 3]);
    const photo = await api.blob(a!.blob);
    expect(photo.type).toBe("image/png");
    expect(new Uint8Array(await photo.arrayBuffer()).slice(1, 4)).toEqual(new TextEncoder().encode("PNG"));

    await control("capture", { delete: b!.id });
    await api.consumeCapture(s.id, [a!.id]);
    expect((await api.capture(s.id)).items.map((i) => i.id)).toEqual([c!.id]);

    await api.closeCapture(s.id);
    expect((await api.capture(s.id)).status).toBe("closed");
    const expired = await api.createCapture({ kind: "chat" });
    await control("capture", { session: expired.id, expire: true });
    expect((await api.capture(expired.id)).status).toBe("expired");
  });

  it("answers a quiz's key only when asked and stored, and takes photos as set sources", async () => {
    const api = eduApi(client);
    const ids = (await control("edu", { seed: true })) as Record<string, string>;
    expect((await api.quiz(ids.quiz!, { key: true })).hasKey).toBe(true);
    expect((await api.quiz(ids.quiz!)).hasKey).toBe(false);
    const keyless = (await control("edu", { seed: true, keyless: true })) as Record<string, string>;
    const q = await api.quiz(keyless.quiz!, { key: true });
    expect(q.hasKey).toBe(false);
    expect(q.questions.every((x) => (x as { answer?: unknown }).answer === undefined)).toBe(true);

    const s = await api.createCapture({ kind: "study_set", id: keyless.set! });
    const { session } = (await control("capture", { add: 1 })) as { session: { items: { blob: string }[] } };
    const source = await api.addSource(keyless.set!, { kind: "capture", ref: session.items[0]!.blob, title: "Photo 1" });
    expect(source).toMatchObject({ kind: "capture", title: "Photo 1" });
    await expect(api.addSource(keyless.set!, { kind: "capture", ref: "grading/elsewhere.png" })).rejects.toMatchObject({ status: 400 });
    await api.closeCapture(s.id);
  });
});
