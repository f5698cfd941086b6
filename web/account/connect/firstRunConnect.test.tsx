// @vitest-environment jsdom
// The first run's connect piece: the shared list as the first run reads it, and an OAuth sign-in
// watched in the page (no dialog) on a manual clock, in the desktop program where it opens outside.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { AppContext, type AppContextValue } from "../../core/session/context";
import type { FirstRunConnect } from "../../conversation";
import connections from "../../locales/en/app/connections.json";
import { testDom } from "../../test/dom";
import { useFirstRunConnect } from "./firstRunConnect";
import { applyConnectionEvent } from "./store";
import { WATCH_MS } from "./watcher";

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages: { app: { connections } } });

const GOOGLE = { id: "google", name: "Google", kind: "oauth", state: "not_connected", interests: ["email", "work"], access: [{ id: "gmail_read", write: false, on: false }] };

function setup(polls: unknown[]) {
  const openExternal = vi.fn(async () => {});
  setHost({ kind: "desktop", openExternal } as unknown as Host);
  const client = {
    connections: vi.fn(async () => ({ connections: [GOOGLE, { id: "slack", name: "Slack", kind: "oauth", state: "connected", account: "ada" }] })),
    startConnection: vi.fn(async () => ({ kind: "oauth", flowId: "f1", url: "https://accounts.example/o/auth?flow=f1" })),
    pollConnection: vi.fn(async () => polls.shift() ?? { state: "connecting" }),
    cancelConnection: vi.fn(async () => ({})),
  };
  const app = { client, connectionsVersion: 0, onEvent: () => () => {}, toast: vi.fn(), bumpConnections: vi.fn(), openCredential: vi.fn() } as unknown as AppContextValue;
  let piece: FirstRunConnect | null = null;
  function Probe() {
    piece = useFirstRunConnect();
    return null;
  }
  dom.render(
    <AppContext.Provider value={app}>
      <Probe />
    </AppContext.Provider>,
  );
  return { client, app, openExternal, now: () => piece! };
}

describe("the first run's connect piece", () => {
  it("reads the list with the interests; a sign-in opens outside, shows its page while watched, and toasts once connected", async () => {
    const { client, app, openExternal, now } = setup([{ state: "connecting" }, { state: "connected", account: "ada@example.com" }]);
    await dom.tick(0);
    expect(now().list).toEqual([
      { id: "google", name: "Google", interests: ["email", "work"], connected: false, account: null, connecting: false },
      { id: "slack", name: "Slack", interests: [], connected: true, account: "ada", connecting: false },
    ]);
    act(() => now().connect("google", "Google"));
    await dom.tick(0);
    expect(openExternal).toHaveBeenCalledWith("https://accounts.example/o/auth?flow=f1");
    expect(now().signIn).toEqual({ id: "google", url: "https://accounts.example/o/auth?flow=f1" });
    expect(now().list?.[0]?.connecting).toBe(true);
    expect(now().dialogs).toBeFalsy();
    await dom.tick(WATCH_MS);
    expect(now().signIn).not.toBeNull();
    await dom.tick(WATCH_MS);
    expect(client.pollConnection).toHaveBeenCalledTimes(2);
    expect(now().signIn).toBeNull();
    expect(now().list?.[0]).toMatchObject({ connected: true, account: "ada@example.com", connecting: false });
    expect(app.toast).toHaveBeenCalledWith("Google connected as ada@example.com", "success");
  });

  it("connected first by the live event: the toast names the list's account", async () => {
    const { client, app, now } = setup([]);
    await dom.tick(0);
    act(() => now().connect("google", "Google"));
    await dom.tick(0);
    act(() => applyConnectionEvent({ id: "google", state: "connected", account: "ada@example.com" }));
    await dom.tick(WATCH_MS);
    expect(client.pollConnection).not.toHaveBeenCalled();
    expect(app.toast).toHaveBeenCalledWith("Google connected as ada@example.com", "success");
    expect(now().signIn).toBeNull();
  });

  it("a refused sign-in toasts and ends; one the user cancelled ends without a word", async () => {
    for (const [answer, toast] of [
      [{ state: "not_connected" }, "Google wasn't connected. Try again."],
      [{ state: "not_connected", error: "cancelled" }, null],
    ] as const) {
      const { app, now } = setup([answer]);
      await dom.tick(0);
      act(() => now().connect("google", "Google"));
      await dom.tick(WATCH_MS);
      expect(now().signIn).toBeNull();
      expect(vi.mocked(app.toast).mock.calls).toEqual(toast ? [[toast, "error"]] : []);
      expect(app.bumpConnections).toHaveBeenCalled();
      dom.unmount();
    }
  });

  it("a connection the list does not hold is started by its id", async () => {
    const { client, now } = setup([]);
    await dom.tick(0);
    act(() => now().connect("outlook", "Outlook"));
    await dom.tick(0);
    expect(client.startConnection).toHaveBeenCalledWith("outlook", {});
    expect(now().signIn?.id).toBe("outlook");
  });
});
