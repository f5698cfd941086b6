// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import empty from "../../locales/en/app/chat.empty.json";
import firstRun from "../../locales/en/app/firstRun.json";
import { testDom } from "../../test/dom";
import { AppContext, type AppContextValue } from "../../core/session/context";
import { EmptyChat } from "./EmptyChat";
import { LOCAL_STARTERS_AFTER_MS, STARTERS_AGAIN_MS, STARTER_PENDING_KEY, startersKey } from "./logic";
import { fillFirstRunSlots, type FirstRunConnect, type FirstRunConnection } from "./slots";

// The connect piece the app puts in the slot, as a small store the tests move.
let connectState: Pick<FirstRunConnect, "list" | "signIn"> = { list: [], signIn: null };
const connectListeners = new Set<() => void>();
const setConnect = (next: Partial<typeof connectState>) => {
  connectState = { ...connectState, ...next };
  connectListeners.forEach((l) => l());
};
const connect = vi.fn<(id: string, name: string) => void>();
fillFirstRunSlots({
  useConnect: () => {
    const state = useSyncExternalStore(
      (l) => (connectListeners.add(l), () => void connectListeners.delete(l)),
      () => connectState,
    );
    return { ...state, connect, dialogs: null };
  },
});
const google = (over: Partial<FirstRunConnection>): FirstRunConnection => ({ id: "google", name: "Google", interests: ["email"], connected: false, account: null, connecting: false, ...over });

const dom = testDom({ messages: { app: { chat: { empty }, firstRun } } });

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let answers: ReturnType<typeof deferred<unknown>>[];
const client = {
  starters: vi.fn(() => {
    const d = deferred<unknown>();
    answers.push(d);
    return d.promise;
  }),
  connections: vi.fn(async () => ({ connections: [] })),
  updateSettings: vi.fn(async () => ({})),
};

const onSend = vi.fn();
function render() {
  const app = {
    user: { id: "u1" },
    settings: { onboarding: { seenAt: "2026-12-01T00:00:00Z", interests: ["travel"] } },
    setSettings: vi.fn(),
    client,
    connectionsVersion: 0,
    toast: vi.fn(),
  } as unknown as AppContextValue;
  dom.render(
    <AppContext.Provider value={app}>
      <EmptyChat chatCount={0} onSend={onSend} onPrefill={vi.fn()} onAttach={vi.fn()} />
    </AppContext.Provider>,
  );
}

const shown = () => [...dom.container.querySelectorAll<HTMLElement>("[data-starter]")].map((b) => b.dataset.starter);
const answer = (n: number, body: unknown) => act(async () => answers[n]!.resolve(body));

beforeEach(() => {
  vi.useFakeTimers();
  answers = [];
  localStorage.clear();
  sessionStorage.clear();
  connectState = { list: [], signIn: null };
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe("starters of an empty chat", () => {
  it("without a cache, the local choice after 600 ms, then the service's, which is cached", async () => {
    render();
    await dom.tick(LOCAL_STARTERS_AFTER_MS - 50);
    expect(shown()).toEqual([]);
    await dom.tick(50);
    expect(shown().slice(0, 2).sort()).toEqual(["flight", "trip"]);
    await answer(0, { starters: [{ key: "news" }, { key: "meals" }] });
    expect(shown()).toEqual(["news", "meals"]);
    expect(JSON.parse(localStorage.getItem(startersKey("u1", "en"))!)).toEqual([{ key: "news" }, { key: "meals" }]);
  });

  it("shows the cache at once, and asks once more while the service is refreshing", async () => {
    localStorage.setItem(startersKey("u1", "en"), JSON.stringify([{ key: "script" }]));
    render();
    expect(shown()).toEqual(["script"]);
    await answer(0, { starters: [], refreshing: true });
    expect(shown()).toEqual(["script"]);
    await dom.tick(STARTERS_AGAIN_MS);
    expect(client.starters).toHaveBeenCalledTimes(2);
    await answer(1, { starters: [{ key: "prs" }], refreshing: true });
    await dom.tick(STARTERS_AGAIN_MS);
    expect(client.starters).toHaveBeenCalledTimes(2);
    expect(shown()).toEqual(["prs"]);
  });

  it("holds a change while the pointer is inside the grid", async () => {
    localStorage.setItem(startersKey("u1", "en"), JSON.stringify([{ key: "script" }]));
    render();
    const grid = dom.container.querySelector<HTMLElement>("[data-starters]")!;
    act(() => grid.dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    await answer(0, { starters: [{ key: "trip" }] });
    expect(shown()).toEqual(["script"]);
    act(() => grid.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: document.body })));
    expect(shown()).toEqual(["trip"]);
  });
});

describe("a starter that needs a connection", () => {
  const starter = (key: string) => dom.container.querySelector<HTMLButtonElement>(`[data-starter="${key}"]`)!;
  const signInLink = () => dom.container.querySelector<HTMLAnchorElement>("[data-open-sign-in]");

  it("connects first and sends its text once connected; a sign-in that ended unfinished can be picked again", async () => {
    localStorage.setItem(startersKey("u1", "en"), JSON.stringify([{ key: "calendar", connect: { id: "google", name: "Google" } }, { key: "trip" }]));
    setConnect({ list: [google({})] });
    render();
    expect(starter("calendar").textContent).toContain("Connect Google");
    act(() => starter("calendar").click());
    expect(connect).toHaveBeenCalledWith("google", "Google");
    expect(JSON.parse(sessionStorage.getItem(STARTER_PENDING_KEY)!)).toMatchObject({ key: "calendar", connId: "google" });

    act(() => setConnect({ list: [google({ connecting: true })], signIn: { id: "google", url: "https://accounts.example/signin" } }));
    expect(starter("calendar").textContent).toContain("Connecting…");
    expect(starter("calendar").disabled).toBe(true);
    expect(signInLink()?.getAttribute("href")).toBe("https://accounts.example/signin");

    // The sign-in failed: the starter is offered again, still waiting to be sent.
    act(() => setConnect({ list: [google({})], signIn: null }));
    expect(starter("calendar").disabled).toBe(false);
    expect(starter("calendar").textContent).toContain("Connect Google");
    expect(signInLink()).toBeNull();
    expect(onSend).not.toHaveBeenCalled();

    act(() => setConnect({ list: [google({ connected: true, account: "ada@example.com" })] }));
    expect(onSend).toHaveBeenCalledExactlyOnceWith("Look at my calendar this week and find two hours for focused work each day");
    expect(sessionStorage.getItem(STARTER_PENDING_KEY)).toBeNull();
    expect(starter("calendar").textContent).toContain("Connected");
  });
});
