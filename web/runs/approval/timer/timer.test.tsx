// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../../test/dom";
import chat from "../../../locales/en/app/chat.json";
import kit from "../../../locales/en/app/kit.json";
import { AnswerTimer, AnswerTimerProvider, TimerBadge, useAnswerTimer, type TimerClient } from "./AnswerTimer";
import { cardView, parseTimerState, presence, type CardPresence, type TimerView } from "./timer";

const T0 = 1_000_000;
const state = (card: Record<string, unknown>, patch: Record<string, unknown> = {}) =>
  parseTimerState({ enabled: true, defaultEnabled: false, seconds: 20, cards: [{ id: "a", kind: "approval", seconds: 20, remainingMs: 10_000, paused: false, ...card }], ...patch })!;

describe("a card's countdown", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>, number, number, Partial<TimerView> | null]>([
    ["counting since the fetch", {}, {}, 3_200, 0, { seconds: 7, paused: false, waits: false }],
    ["timer off", {}, { enabled: false }, 0, 0, null],
    ["timer off but forced", { forced: true }, { enabled: false }, 0, 0, { seconds: 10 }],
    ["paused by the service: frozen for holdMs", { paused: true }, { holdMs: 2_000 }, 3_000, 0, { seconds: 9, paused: true }],
    ["held here: frozen until our hold ends", {}, {}, 3_000, T0 + 5_000, { seconds: 10, paused: true }],
    ["after our hold", {}, {}, 7_000, T0 + 5_000, { seconds: 8, paused: false }],
    ["never below zero", {}, {}, 60_000, 0, { seconds: 0 }],
    ["helper card, counting", { kind: "helper_approval", counting: true }, {}, 1_500, 0, { seconds: 9, waits: false }],
    ["helper card, not counting", { kind: "helper_approval", counting: false }, {}, 1_500, 0, { seconds: 0, waits: true }],
    ["helper card, paused without counting flag", { kind: "helper_approval", paused: true }, {}, 0, 0, { waits: true }],
  ])("%s", (_, card, patch, after, holdUntil, expected) => {
    const view = cardView({ state: state(card, patch), fetchedAt: T0 }, "a", T0 + after, holdUntil);
    if (expected === null) expect(view).toBeNull();
    else expect(view).toMatchObject(expected);
  });

  it("shows nothing for an unknown card or without state, and takes 5 s as the default hold", () => {
    expect(cardView({ state: state({}), fetchedAt: T0 }, "b", T0, 0)).toBeNull();
    expect(cardView(null, "a", T0, 0)).toBeNull();
    expect(state({}).holdMs).toBe(5_000);
  });
});

describe("which cards are seen and read", () => {
  const card = (patch: Partial<CardPresence>): CardPresence => ({ id: "a", helper: false, visible: true, focused: false, answering: false, helperKind: false, ...patch });
  it.each<[string, CardPresence[], boolean, number, { seen: string[]; reading: string[] }]>([
    ["a chat card with recent activity", [card({})], true, 1_000, { seen: [], reading: ["a"] }],
    ["a chat card, idle user", [card({})], true, 5_000, { seen: [], reading: [] }],
    ["a chat card with focus, idle user", [card({ focused: true })], true, 5_000, { seen: [], reading: ["a"] }],
    ["a helper card is seen, not read, by activity alone", [card({ helper: true })], true, 0, { seen: ["a"], reading: [] }],
    ["a helper card being answered", [card({ helperKind: true, answering: true })], true, 9_000, { seen: ["a"], reading: ["a"] }],
    ["off screen", [card({ visible: false, focused: true })], true, 0, { seen: [], reading: [] }],
    ["a hidden document", [card({ focused: true })], false, 0, { seen: [], reading: [] }],
  ])("%s", (_, cards, visible, age, expected) => expect(presence(cards, visible, age)).toEqual(expected));
});

// --- on screen ---------------------------------------------------------------------------------

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  // jsdom lays nothing out: every card is a visible 300×100 box that the probes hit.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, right: 300, bottom: 100, width: 300, height: 100 } as DOMRect);
  document.elementFromPoint = () => dom.container.querySelector("[data-card]");
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});
const dom = testDom({ messages: { app: { chat, kit } } });
const { render, tick: later } = dom;

function Card({ id }: { id: string }) {
  const { ref, view } = useAnswerTimer(id, true);
  return (
    <section ref={ref} data-card>
      <TimerBadge view={view} />
    </section>
  );
}

function fakeClient(answer: () => unknown) {
  const calls: unknown[][] = [];
  const client: TimerClient = {
    answerTimer: async (...a) => (calls.push(["read", ...a]), answer()),
    holdAnswerTimer: async (...a) => (calls.push(["hold", ...a]), answer()),
    setAnswerTimer: async (...a) => (calls.push(["set", ...a]), answer()),
  };
  return { client, calls };
}

describe("AnswerTimerProvider", () => {
  it("reads the state while the user is away, holds the card while they read, and counts down", async () => {
    // The service's side: counting down until the card is held, then standing still.
    let held = false;
    let left = () => 12_000 - (Date.now() - T0);
    const { client, calls } = fakeClient(() => ({
      enabled: true,
      defaultEnabled: true,
      seconds: 20,
      cards: [{ id: "a", kind: "approval", seconds: 20, remainingMs: left(), paused: held }],
    }));
    render(
      <AnswerTimerProvider client={client} sessionId="s1">
        <Card id="a" />
      </AnswerTimerProvider>,
    );
    await later(0);
    expect(calls).toEqual([["read", "s1"]]);
    expect(dom.container.textContent).toBe("Allowing in 12 s");
    await later(3_000);
    expect(dom.container.textContent).toBe("Allowing in 9 s");

    // The user moves: the card is being read, so it is held and shows as paused.
    held = true;
    const at = left();
    left = () => at;
    act(() => void window.dispatchEvent(new Event("pointermove")));
    await later(500);
    expect(calls.at(-1)).toEqual(["hold", "s1", ["a"]]);
    expect(dom.container.textContent).toBe("Paused while you read · 9 s");
    await later(4_000); // still held: the countdown stands
    expect(dom.container.textContent).toBe("Paused while you read · 9 s");
  });

  it("drops an answer that comes after the chat changed", async () => {
    const pending: ((v: unknown) => void)[] = [];
    const client: TimerClient = {
      answerTimer: () => new Promise((r) => void pending.push(r)),
      holdAnswerTimer: async () => null,
      setAnswerTimer: async () => null,
    };
    render(
      <AnswerTimerProvider client={client} sessionId="s1">
        <Card id="a" />
      </AnswerTimerProvider>,
    );
    await later(0);
    render(
      <AnswerTimerProvider client={client} sessionId="s2">
        <Card id="a" />
      </AnswerTimerProvider>,
    );
    await act(async () => pending[0]!({ enabled: true, cards: [{ id: "a", kind: "approval", seconds: 20, remainingMs: 5_000 }] }));
    expect(dom.container.textContent).toBe("");
  });
});

describe("TimerBadge", () => {
  const view = (patch: Partial<TimerView>): TimerView => ({ seconds: 5, total: 20, paused: false, floor: null, kind: "approval", choice: null, waits: false, ...patch });
  it.each<[string, Partial<TimerView>, string, string | null]>([
    ["approval", {}, "Allowing in 5 s", null],
    ["question with a choice", { kind: "question", choice: "Yes" }, "Picking “Yes” in 5 s", null],
    ["question without", { kind: "question" }, "Going on without an answer in 5 s", null],
    ["paused", { paused: true }, "Paused while you read · 5 s", null],
    ["waits", { waits: true }, "Waits for you", null],
    ["a known floor", { floor: "money" }, "Waits for you", "This spends money, so it always waits for you."],
    ["an unknown floor", { floor: "weather" }, "Waits for you", "This always waits for your answer."],
  ])("%s", (_, patch, text, title) => {
    render(<TimerBadge view={view(patch)} />);
    const badge = dom.container.querySelector<HTMLElement>("[data-timer-badge]")!;
    expect([badge.textContent, badge.getAttribute("title")]).toEqual([text, title]);
  });
});

describe("AnswerTimer setting", () => {
  it("flips at once, sends null for the default, and goes back when sending fails", async () => {
    let fails = false;
    const { client, calls } = fakeClient(() => {
      if (fails) throw new Error("offline");
      return { enabled: false, defaultEnabled: false, seconds: 30, cards: [] };
    });
    render(<AnswerTimer client={client} sessionId="s1" />);
    await later(0);
    const box = () => dom.container.querySelector<HTMLInputElement>("input[type=checkbox]")!;
    expect([dom.container.querySelector("label")?.textContent, box().checked]).toEqual(["Answer for me after 30 s", false]);

    fails = true;
    act(() => box().click());
    expect(box().checked).toBe(true);
    await later(0);
    expect(box().checked).toBe(false);
    expect(calls.at(-1)).toEqual(["set", "s1", { enabled: true }]);

    fails = false;
    act(() => box().click());
    act(() => box().click()); // back to the default: the service is told to forget the choice
    expect(calls.at(-1)).toEqual(["set", "s1", { enabled: null }]);
  });
});
