// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import en from "../../locales/en/app/learn.json";
import type { Question } from "../types";
import { QuestionView } from "./QuestionView";

const dom = testDom({ messages: { app: { learn: en } } });

const mcq: Question = { id: "q1", kind: "mcq", prompt_md: "Pick", choices: ["One", "Two", "Three"].map((md, i) => ({ id: `c${i}`, md })) };
const tf: Question = { id: "q2", kind: "truefalse", prompt_md: "Sky is blue" };

function Harness({ question, onSubmit }: { question: Question; onSubmit: (v: unknown) => void }) {
  const [value, setValue] = useState<unknown>(undefined);
  return (
    <>
      <input data-testid="field" />
      <QuestionView question={question} number={1} value={value} onChange={setValue} onSubmit={onSubmit} instant keyboard />
    </>
  );
}

const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = window) => {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(e));
};

describe("QuestionView keys", () => {
  it("picks a choice by number or letter, never with a modifier or inside a field", () => {
    const submit = vi.fn();
    dom.render(<Harness question={mcq} onSubmit={submit} />);
    press("2", { ctrlKey: true });
    press("b", { metaKey: true });
    press("2", { altKey: true });
    const field = dom.container.querySelector("[data-testid=field]")!;
    press("2", {}, field);
    expect(submit).not.toHaveBeenCalled();
    press("c");
    expect(submit).toHaveBeenCalledWith("c2");
    expect(dom.container.querySelector("[data-choice=c2]")?.getAttribute("aria-checked")).toBe("true");
  });

  it("takes T, F, 1 and 2 for true or false", () => {
    const submit = vi.fn();
    dom.render(<Harness question={tf} onSubmit={submit} />);
    press("f");
    press("1");
    expect(submit.mock.calls).toEqual([[false], [true]]);
  });
});

describe("QuestionView", () => {
  it("shows the kind, points, and a checked answer's states and feedback, and locks", () => {
    const onChange = vi.fn();
    dom.render(
      <QuestionView
        question={{ ...mcq, points: 2, answer: "c0" }}
        number={3}
        value="c1"
        onChange={onChange}
        result={{ correct: false, score: 0, max: 2, expected: "One" }}
      />,
    );
    expect(dom.container.textContent).toContain("3. Multiple choice · 2 pts");
    const state = (id: string) => dom.container.querySelector(`[data-choice=${id}]`)?.getAttribute("data-state");
    expect([state("c0"), state("c1"), state("c2")]).toEqual(["missed", "wrong", "idle"]);
    expect(dom.container.querySelector("[data-testid=question-feedback]")?.textContent).toContain("Not quite");
    act(() => (dom.container.querySelector("[data-choice=c2]") as HTMLButtonElement).click());
    expect(onChange).not.toHaveBeenCalled();
  });

  it("starts an ordering question shuffled, moves items, and checks the order shown", () => {
    const q: Question = { id: "ord", kind: "order", prompt_md: "Sort", choices: ["A", "B", "C"].map((md) => ({ id: md.toLowerCase(), md })) };
    const submit = vi.fn();
    dom.render(<Harness question={q} onSubmit={submit} />);
    const items = () => [...dom.container.querySelectorAll("li")].map((li) => li.querySelector("[class*=choiceText]")?.textContent);
    const before = items();
    expect(before).not.toEqual(["A", "B", "C"]);
    const down = dom.container.querySelector(`[aria-label="Move “${before[0]}” down"]`) as HTMLButtonElement;
    act(() => down.click());
    expect(items()).toEqual([before[1], before[0], before[2]]);
    dom.click("Check");
    expect(submit).toHaveBeenCalledWith([before[1], before[0], before[2]].map((s) => s!.toLowerCase()));
  });
});
