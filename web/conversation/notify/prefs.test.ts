// The preferences store against the local service: one read at a time, optimistic changes that
// the service's refusal puts back, project membership, and the push routes of this device.

import { afterAll, beforeAll, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client";
import { Keyring, pageClient, signIn, startLocalService, DEMO_USER, type RunningService } from "../../core/client/test/support";
import { createNotifyPrefsStore, isDeviceMuted, newNotifyPrefsStore, previewsHidden } from "./prefs";

let svc: RunningService;
let client: AmbrelClient;
beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(client);
});
afterAll(() => svc.close());

const act = async (action: string, body: unknown) => {
  const res = await fetch(`${svc.controlUrl}/${action}`, {
    method: "POST",
    headers: { "x-control-token": svc.controlToken, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  return (await res.json()) as Record<string, unknown>;
};

it("reads once for overlapping loads, and one store serves every caller of a client", async () => {
  await act("reset-counters", {});
  const store = newNotifyPrefsStore(client);
  const [a, b] = await Promise.all([store.load(), store.load()]);
  expect(a).toBe(b);
  expect((await act("counters", {}))["GET /v1/settings/notify"]).toBe(1);
  expect(a).toMatchObject({ on: true, previews: "hide", quiet: null, projectChats: {} });
  expect(previewsHidden(a)).toBe(true);
  expect(createNotifyPrefsStore(client)).toBe(createNotifyPrefsStore(client));
});

it("changes show at once, stay when the service keeps them, and go back when it refuses", async () => {
  const store = newNotifyPrefsStore(client);
  await store.load();
  const pending = store.set({ scope: "chat", id: "c1", on: false });
  expect(store.allowed("done", { sessionId: "c1" })).toBe(false);
  await pending;
  expect((await newNotifyPrefsStore(client).load())?.chats).toEqual({ c1: false });

  await act("force", { method: "PATCH", path: "/v1/settings/notify", status: 503, code: "unavailable" });
  await expect(store.setPrivacy({ previews: "show" })).rejects.toMatchObject({ status: 503 });
  expect(store.getState().prefs?.previews).toBe("hide");

  await store.setPrivacy({ scope: "device", id: "d1", muted: true });
  await store.setPrivacy({ quiet: { on: true, start: "23:00", end: "06:30", tz: null } });
  const saved = await newNotifyPrefsStore(client).load();
  expect(isDeviceMuted(saved, "d1")).toBe(true);
  expect(saved?.quiet).toEqual({ on: true, start: "23:00", end: "06:30", tz: null });
  await store.set({ scope: "chat", id: "c1", on: null });
});

it("the account-wide switch and its events are kept apart, and a refused change goes back", async () => {
  const store = newNotifyPrefsStore(client);
  await store.load();
  await store.setGlobal({ events: { done: false } });
  await store.setGlobal({ on: false });
  let saved = await newNotifyPrefsStore(client).load();
  expect(saved).toMatchObject({ on: false, events: { done: false, question: true, approval: true } });
  expect(store.allowed("question", { sessionId: "c2" })).toBe(false);

  await act("force", { method: "PATCH", path: "/v1/settings/notify", status: 500, code: "down" });
  await expect(store.setGlobal({ events: { question: false } })).rejects.toMatchObject({ status: 500 });
  expect(store.getState().prefs?.events.question).toBe(true);

  await store.setGlobal({ on: true });
  await store.setGlobal({ events: { done: true } });
  saved = await newNotifyPrefsStore(client).load();
  expect(saved).toMatchObject({ on: true, events: { done: true, question: true } });
});

it("a project's switch covers its chats, as the service maps them", async () => {
  await act("notify", { email: DEMO_USER.email, projectChats: { c7: "p1" } });
  const store = newNotifyPrefsStore(client);
  await store.set({ scope: "project", id: "p1", on: false });
  expect(store.projectOf("c7")).toBe("p1");
  expect(store.allowed("approval", { sessionId: "c7" })).toBe(false);
  expect(store.allowed("approval", { sessionId: "c8" })).toBe(true);
  // Device events ignore the scopes.
  expect(store.allowed("devicePaired", { sessionId: "c7" })).toBe(true);
});

it("the service gives a push key and keeps this device's token only", async () => {
  expect(await client.vapidPublicKey()).toMatch(/^[A-Za-z0-9_-]{80,}$/);
  await client.setPushToken('{"endpoint":"https://push.example/x"}', "webpush");
  const tokens = (await act("notify", {})).pushTokens as Record<string, { provider: string }>;
  expect(tokens[client.deviceId ?? ""]).toMatchObject({ provider: "webpush" });
  await client.clearPushToken();
  expect((await act("notify", {})).pushTokens).toEqual({});
});
