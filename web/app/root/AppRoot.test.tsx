// @vitest-environment jsdom
import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import frame from "../../locales/en/app/frame.json";
import nav from "../../locales/en/app/nav.json";
import { AmbrelApiError } from "../../core/client/errors";
import { setHost } from "../../core/host/current";
import { WebHost } from "../../core/host/web-host";
import type { Host } from "../../core/host/types";
import type { ConnectOptions } from "../../core/live/connect";
import { RouterProvider, type NavigateOptions, type RouterActions } from "../../core/router/router";
import { testDom } from "../../test/dom";
import { AppRoot } from "./AppRoot";
import { useApp } from "../../core/session/context";
import { SIDEBAR_KEY } from "./logic";

const ME = {
  user: { id: "u1", name: "Ada Lovelace", email: "ada@example.com", emailVerified: true },
  instance: { status: "running", wokeAt: "2026-12-14T10:00:00Z", lastActiveAt: "2026-12-14T11:00:00Z" },
  settings: { timeZone: "UTC" },
};

let connect: ConnectOptions | null;
const conn = { send: vi.fn(), setForeground: vi.fn(), viewingChanged: vi.fn(), retryNow: vi.fn(), close: vi.fn() };
const client = {
  signedIn: true,
  onAuthChange: undefined as ((on: boolean) => void) | undefined,
  me: vi.fn(async (): Promise<unknown> => ME),
  connect: vi.fn((options: ConnectOptions) => {
    connect = options;
    return conn;
  }),
  logout: vi.fn(async () => {}),
  devices: vi.fn(async () => []),
  nodes: vi.fn(async () => []),
  credentialRequests: vi.fn(async () => ({ requests: [] })),
  payments: vi.fn(async () => ({ payments: [] })),
  // The payments store's reads.
  config: vi.fn(async () => ({ payments: { processor: "fake" } })),
  paymentMethods: vi.fn(async () => ({ methods: [] })),
  passkeys: vi.fn(async () => ({ passkeys: [] })),
  syncTimeZone: vi.fn(async () => null),
  codingEngine: vi.fn(async () => ({})),
  clearInstanceHold: vi.fn(),
  wake: vi.fn(async () => ({})),
  controlSessions: vi.fn(async () => [{ id: "s9", run_state: "idle", title: "Trip" }]),
  notifyPrefs: vi.fn(async () => ({})),
};
vi.mock("../../core/client/ambrel", () => ({ getAmbrel: vi.fn(async () => ({ client, runtime: {}, config: null })) }));
// The frame's chat list of the pages without their own (the chat-list suites test it): its counts
// of the client's calls are not the frame's.
vi.mock(import("../../conversation/chats"), async (original) => ({ ...(await original()), ChatList: () => <nav data-frame-chats="" /> }));

const messages = { app: { frame, nav } };
const go = () => vi.fn<(href: string, options?: NavigateOptions) => void>();
let router: { push: ReturnType<typeof go>; replace: ReturnType<typeof go> } & RouterActions;
const probe: { app: ReturnType<typeof useApp> | null } = { app: null };

function Probe() {
  const app = useApp();
  useEffect(() => {
    probe.app = app;
  });
  return <p data-page="probe">page</p>;
}

function host(windows?: Partial<NonNullable<Host["windows"]>>): Host {
  const h = new WebHost();
  if (windows) Object.assign(h, { windows: { label: "win-1", secondary: true, initialSidebar: true, setSidebar: vi.fn(), ...windows } });
  setHost(h);
  return h;
}

async function render(path = "/app/tasks") {
  const url = new URL(path, "https://quarn.test");
  history.replaceState(null, "", path);
  dom.render(
    <RouterProvider state={{ pathname: url.pathname, searchParams: url.searchParams, params: {} }} actions={router}>
      <AppRoot>
        <Probe />
      </AppRoot>
    </RouterProvider>,
  );
  await dom.tick();
}

const $ = (selector: string) => dom.container.querySelector<HTMLElement>(selector);

function wide(on: boolean) {
  window.matchMedia = ((query: string) => ({ matches: on, media: query, addEventListener: () => {}, removeEventListener: () => {} })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  vi.useFakeTimers();
  router = { push: go(), replace: go(), back: vi.fn(), forward: vi.fn(), refresh: vi.fn(), prefetch: vi.fn() };
  connect = null;
  probe.app = null;
  client.signedIn = true;
  client.onAuthChange = undefined;
  client.me.mockImplementation(async () => ME);
  localStorage.clear();
  wide(true);
  host();
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});
const dom = testDom({ messages });

describe("loading the account", () => {
  it("signed out: goes to sign-in, keeping the place", async () => {
    client.signedIn = false;
    await render("/app/tasks?x=1");
    expect(router.replace).toHaveBeenCalledWith("/signin?next=%2Fapp%2Ftasks%3Fx%3D1");
    expect(client.me).not.toHaveBeenCalled();
  });

  it("a 401 from the service goes to sign-in too", async () => {
    client.me.mockRejectedValueOnce(new AmbrelApiError({ status: 401, code: "unauthorized", message: "no" }));
    await render("/app/files");
    expect(router.replace).toHaveBeenCalledWith("/signin?next=%2Fapp%2Ffiles");
  });

  it("other failures show the error screen, whose Retry loads again", async () => {
    client.me.mockRejectedValueOnce(new Error("Ambrel is down"));
    await render();
    expect($('[data-state="error"]')?.textContent).toContain("Can’t open Quarn");
    expect($('[data-state="error"]')?.textContent).toContain("Quarn is down");
    await act(async () => $('[data-state="error"] button')!.click());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect($('[data-frame="app"] [data-page="probe"]')).not.toBeNull();
    expect(client.me).toHaveBeenCalledTimes(2);
  });

  it("ready: the frame with the rail, the user, and one live connection", async () => {
    await render();
    expect($('[data-frame="app"] [data-page="probe"]')).not.toBeNull();
    expect($('[data-rail="tasks"]')?.getAttribute("aria-current")).toBe("page");
    expect(dom.container.querySelectorAll("[data-rail]")).toHaveLength(14);
    expect(probe.app?.user?.name).toBe("Ada Lovelace");
    expect(client.connect).toHaveBeenCalledTimes(1);
  });
});

describe("signing out", () => {
  it("signed out in another page: purged and sent to sign-in once", async () => {
    localStorage.setItem("ferolt:draft:1", "hello");
    localStorage.setItem("ambrel:theme", "dark");
    await render();
    act(() => client.onAuthChange?.(false));
    act(() => client.onAuthChange?.(false));
    expect(router.replace.mock.calls.filter(([to]) => String(to).startsWith("/signin"))).toEqual([["/signin?reason=signed_out"]]);
    expect(localStorage.getItem("ferolt:draft:1")).toBeNull();
    expect(localStorage.getItem("ambrel:theme")).toBe("dark");
  });

  it("signOut(next) logs out and goes to sign-in with the place to return to", async () => {
    await render();
    await act(async () => {
      const done = probe.app!.signOut("/app/devices");
      client.onAuthChange?.(false);
      await done;
    });
    expect(client.logout).toHaveBeenCalled();
    expect(router.replace.mock.calls).toEqual([["/signin?next=%2Fapp%2Fdevices"]]);
  });
});

describe("live frames", () => {
  it("an instance frame with only a status keeps the rest of the record", async () => {
    client.me.mockImplementationOnce(async () => ({ ...ME, instance: { ...ME.instance, status: "asleep", queue: { position: 1 } } }));
    await render();
    act(() => connect!.onFrame!({ ch: "presence", kind: "instance", body: { status: "running" } }));
    expect(probe.app?.instance).toEqual({ ...ME.instance, status: "running", queue: { position: 1 } });
    const kept = probe.app?.instance;
    act(() => connect!.onFrame!({ ch: "presence", kind: "instance", body: { status: "running" } }));
    expect(probe.app?.instance).toBe(kept);
  });

  it("events reach every handler for their kind, past one that throws", async () => {
    await render();
    const a = vi.fn(() => {
      throw new Error("page bug");
    });
    const b = vi.fn();
    act(() => {
      probe.app!.onEvent("reminder_done", a);
      probe.app!.onEvent("reminder_done", b);
    });
    act(() => connect!.onFrame!({ ch: "events", kind: "reminder_done", seq: 1, body: { sessionId: "s1", summary: "Call Bob" } }));
    expect(b).toHaveBeenCalledWith({ sessionId: "s1", summary: "Call Bob" }, "reminder_done");
    expect($("[data-toasts]")?.textContent).toContain("Reminder: Call Bob");
  });

  it("the reconnecting banner shows only after 2.5 s without the connection", async () => {
    await render();
    act(() => connect!.onState!("open"));
    act(() => connect!.onState!("closed"));
    await act(async () => vi.advanceTimersByTimeAsync(2_400));
    act(() => connect!.onState!("open"));
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    expect($('[data-banner="reconnecting"]')).toBeNull();
    act(() => connect!.onState!("connecting"));
    await act(async () => vi.advanceTimersByTimeAsync(2_500));
    expect($('[data-banner="reconnecting"]')?.textContent).toContain("Reconnecting to Quarn…");
    act(() => $('[data-banner="reconnecting"] button')!.click());
    expect(conn.retryNow).toHaveBeenCalled();
  });
});

describe("chat notifications", () => {
  it("where this window shows local notifications, a reconnection resyncs with the latest 200 chats and a reminder elsewhere is notified", async () => {
    const h = host();
    const notify = vi.fn(async () => {});
    Object.assign(h, { kind: "desktop", notify });
    localStorage.setItem("quarn.notify.device", "1");
    await render();
    act(() => connect!.onReconnect!({ downMs: 3_000 }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(client.controlSessions).toHaveBeenCalledWith(200);
    act(() => connect!.onFrame!({ ch: "events", kind: "reminder_done", seq: 2, body: { sessionId: "s1", summary: "Call Bob" } }));
    expect(notify).toHaveBeenCalledWith({ title: "Quarn AI", body: "Reminder: Call Bob", path: "/app?s=s1" });
  });

  it("a reminder for the chat open in a visible window shows no toast; for another chat it does", async () => {
    await render();
    act(() => probe.app!.setOpenSessionId("s1"));
    act(() => connect!.onFrame!({ ch: "events", kind: "reminder_done", seq: 3, body: { sessionId: "s1", summary: "Call Bob" } }));
    expect($("[data-toasts]")?.textContent ?? "").not.toContain("Call Bob");
    act(() => connect!.onFrame!({ ch: "events", kind: "reminder_done", seq: 4, body: { sessionId: "s2", summary: "Call Ann" } }));
    expect($("[data-toasts]")?.textContent).toContain("Reminder: Call Ann");
  });

  it.each([
    ["on", true],
    ["off", false],
  ])("an instance that waited in line says it is ready while hidden only with notifications %s", async (_name, on) => {
    const h = host();
    const notify = vi.fn(async () => {});
    Object.assign(h, { kind: "desktop", notify });
    if (on) localStorage.setItem("quarn.notify.device", "1");
    client.me.mockImplementationOnce(async () => ({ ...ME, instance: { ...ME.instance, status: "asleep", queue: { position: 1 } } }));
    await render();
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    try {
      act(() => connect!.onFrame!({ ch: "presence", kind: "instance", body: { status: "running" } }));
      await act(async () => vi.advanceTimersByTimeAsync(0));
    } finally {
      delete (document as { hidden?: boolean }).hidden;
    }
    const ready = notify.mock.calls.filter((c) => (c as unknown[])[0] && ((c as unknown[])[0] as { title: string }).title === "Quarn is ready");
    expect(ready.length).toBe(on ? 1 : 0);
  });

  it("a web page without local notifications does not read the chats again", async () => {
    await render();
    act(() => connect!.onReconnect!({ downMs: 3_000 }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(client.controlSessions).not.toHaveBeenCalled();
  });
});

describe("the sidebar", () => {
  it("on a wide screen it is a column whose collapse the main window keeps", async () => {
    await render();
    expect($("aside[data-panel]")).not.toBeNull();
    expect($("[data-page-bar]")).toBeNull();
    act(() => $("[data-sidebar-close]")!.click());
    expect($("aside[data-panel]")).toBeNull();
    expect(localStorage.getItem(SIDEBAR_KEY)).toBe("1");
    act(() => $("[data-page-bar] [data-sidebar-toggle]")!.click());
    expect($("aside[data-panel]")).not.toBeNull();
    expect(localStorage.getItem(SIDEBAR_KEY)).toBeNull();
  });

  it("in a chat window it starts from the desktop's value and reports changes there", async () => {
    const setSidebar = vi.fn();
    host({ initialSidebar: false, setSidebar });
    await render();
    expect($("aside[data-panel]")).toBeNull();
    act(() => $("[data-sidebar-toggle]")!.click());
    expect(setSidebar).toHaveBeenCalledWith(true);
    expect(localStorage.getItem(SIDEBAR_KEY)).toBeNull();
  });

  it("on a narrow screen it is an overlay that closes when the address changes", async () => {
    wide(false);
    await render();
    expect($("aside[data-panel]:not([data-sidebar-overlay])")).toBeNull();
    act(() => $("[data-sidebar-toggle]")!.click());
    expect($("dialog[open] [data-sidebar-overlay]")).not.toBeNull();
    await render("/app/files");
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect($("dialog[open] [data-sidebar-overlay]")).toBeNull();
  });
});
