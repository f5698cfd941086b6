// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import empty from "../../locales/en/app/chat.empty.json";
import firstRun from "../../locales/en/app/firstRun.json";
import { testDom } from "../../test/dom";
import { AppContext, type AppContextValue } from "../../core/session/context";
import { EmptyChat } from "./EmptyChat";
import { LOCAL_STARTERS_AFTER_MS, STARTERS_AGAIN_MS, startersKey } from "./logic";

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
      <EmptyChat chatCount={0} onSend={vi.fn()} onPrefill={vi.fn()} onAttach={vi.fn()} />
    </AppContext.Provider>,
  );
}

const shown = () => [...dom.container.querySelectorAll<HTMLElement>("[data-starter]")].map((b) => b.dataset.starter);
const answer = (n: number, body: unknown) => act(async () => answers[n]!.resolve(body));

beforeEach(() => {
  vi.useFakeTimers();
  answers = [];
  localStorage.clear();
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
