// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import en from "../../locales/en/app/learn.json";
import { EduApiContext } from "../use-edu";
import type { EduApi } from "../edu-api";
import { EduLinkCard } from "./EduLinkCard";

const dom = testDom({ messages: { app: { learn: en } } });

let serial = 0;
const fresh = () => `id-${++serial}-${Math.random().toString(36).slice(2)}`;

function withApi(api: Partial<EduApi>, node: React.ReactNode) {
  const source = () => Promise.resolve(api as EduApi);
  return <EduApiContext.Provider value={source}>{node}</EduApiContext.Provider>;
}

const deckOf = (id: string) => ({
  id,
  title: "Cell parts",
  description: null,
  cards: ["a", "b", "c", "d"].map((c) => ({ id: c, kind: "basic", front_md: c.toUpperCase(), back_md: c })),
});

describe("EduLinkCard", () => {
  it("draws an unknown kind as its link text alone", () => {
    dom.render(withApi({}, <EduLinkCard kind="poster" id="x" label="A poster" />));
    expect(dom.container.textContent).toBe("A poster");
    expect(dom.container.querySelector("[data-study-card]")).toBeNull();
  });

  it("counts every card as due when the due count cannot be read, and loads a deck shown twice once", async () => {
    const id = fresh();
    const deck = vi.fn(() => Promise.resolve(deckOf(id)));
    const api = { deck, reviewDue: () => Promise.reject(new Error("down")) } as unknown as EduApi;
    dom.render(
      withApi(
        api,
        <>
          <EduLinkCard kind="deck" id={id} label="Deck" />
          <EduLinkCard kind="deck" id={id} label="Deck" />
        </>,
      ),
    );
    await dom.flush();
    await dom.flush();
    expect(dom.container.querySelectorAll("[data-study-card=deck][data-state=ready]")).toHaveLength(2);
    expect(dom.container.textContent).toContain("Study now · 4 due");
    expect(dom.container.querySelectorAll("[data-study-card=deck]")[0]!.querySelectorAll("[data-card]")).toHaveLength(3);
    expect(deck).toHaveBeenCalledTimes(1);
  });

  it("says a card that failed to load is not available, and keeps its frame", async () => {
    const id = fresh();
    const api = { plan: () => Promise.reject(new Error("Gone away")) } as unknown as EduApi;
    dom.render(withApi(api, <EduLinkCard kind="plan" id={id} label="My plan" />));
    await dom.flush();
    const card = dom.container.querySelector("[data-study-card=plan]")!;
    expect(card.getAttribute("data-state")).toBe("error");
    expect(card.textContent).toContain("My plan");
    expect(card.textContent).toContain("Not available · Gone away");
  });

  it("offers Try again when a card fails to draw, which loads it afresh", async () => {
    const id = fresh();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const quiz = vi
      .fn()
      // An answer the card cannot draw: no question list.
      .mockResolvedValueOnce({ id, title: "Broken", questions: null })
      .mockResolvedValueOnce({ id, title: "Cells", questions: [{ id: "q1", kind: "truefalse", prompt_md: "Cells are small." }] });
    dom.render(withApi({ quiz } as unknown as EduApi, <EduLinkCard kind="quiz" id={id} label="Quiz" />));
    await dom.flush();
    expect(dom.container.textContent).toContain("Couldn't show this study card.");
    expect(warn).toHaveBeenCalled();
    dom.click("Try again");
    await dom.flush();
    expect(dom.container.querySelector("[data-study-card=quiz][data-state=ready]")?.textContent).toContain("Cells");
    expect(quiz).toHaveBeenCalledTimes(2);
  });

  it("shares the quiz's load between its quiz and test cards", async () => {
    const id = fresh();
    const quiz = vi.fn(() => Promise.resolve({ id, title: "Cells", mode: "test", timeLimitSec: 125, questions: [{ id: "q1", kind: "fill", prompt_md: "x", points: 1, topic: "Cells" }] }));
    dom.render(
      withApi(
        { quiz } as unknown as EduApi,
        <>
          <EduLinkCard kind="quiz" id={id} label="Quiz" />
          <EduLinkCard kind="test" id={id} label="Test" />
        </>,
      ),
    );
    await dom.flush();
    expect(quiz).toHaveBeenCalledTimes(1);
    const test = dom.container.querySelector("[data-study-card=test]")!;
    expect(test.textContent).toContain("1 question · 2 min");
    expect(test.textContent).toContain("1 point, 2:05 on the clock. Answers are revealed at the end.");
    expect(test.textContent).toContain("Covers Cells");
    expect(dom.container.querySelector("[data-study-card=quiz]")!.textContent).toContain("1 question · test");
  });
});
