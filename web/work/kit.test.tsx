// @vitest-environment jsdom
import { useState } from "react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import kitMessages from "../locales/en/app/kit.json";
import workKit from "../locales/en/app/work.kit.json";
import { testDom } from "../test/dom";
import { useAsync, useBusy } from "./async";
import { RiskChips, WorkLoader } from "./kit";

const dom = testDom({ messages: { app: { kit: kitMessages, common: { somethingWrong: "Something went wrong." }, work: { kit: workKit } } } });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

describe("useAsync", () => {
  it("keeps only the newest load's answer and shows errors with a retry that loads again", async () => {
    const loads: { id: string; d: ReturnType<typeof deferred<string>> }[] = [];
    let setId!: (id: string) => void;
    function View() {
      const [id, set] = useState("a");
      setId = set;
      const load = useAsync(() => {
        const d = deferred<string>();
        loads.push({ id, d });
        return d.promise;
      }, [id]);
      return <WorkLoader load={load}>{(data) => <p data-shown>{data}</p>}</WorkLoader>;
    }
    dom.render(<View />);
    act(() => setId("b"));
    expect(loads.map((l) => l.id)).toEqual(["a", "b"]);
    await act(async () => loads[1]!.d.resolve("answer for b"));
    await act(async () => loads[0]!.d.resolve("answer for a"));
    expect(document.querySelector("[data-shown]")?.textContent).toBe("answer for b");

    act(() => setId("c"));
    await act(async () => loads[2]!.d.reject(new Error("It broke")));
    expect(document.querySelector('[role="alert"]')?.textContent).toContain("It broke");
    act(() => dom.click("Try again"));
    expect(loads.map((l) => l.id)).toEqual(["a", "b", "c", "c"]);
    await act(async () => loads[3]!.d.resolve("answer for c"));
    expect(document.querySelector("[data-shown]")?.textContent).toBe("answer for c");
  });

  it("useBusy runs one action at a time and hands a failure's text on", async () => {
    const errors: string[] = [];
    let busy!: ReturnType<typeof useBusy>;
    function View() {
      busy = useBusy();
      return <p data-busy>{busy.busy ?? "idle"}</p>;
    }
    dom.render(<View />);
    const first = deferred<void>();
    let second = 0;
    let running!: Promise<void>;
    act(() => void (running = busy.run("save", () => first.promise, (e) => errors.push(e))));
    await act(async () => void (await busy.run("other", async () => void second++)));
    expect(document.querySelector("[data-busy]")?.textContent).toBe("save");
    await act(async () => {
      first.reject(new Error("Nope"));
      await running;
    });
    expect([second, errors, document.querySelector("[data-busy]")?.textContent]).toEqual([0, ["Nope"], "idle"]);
  });
});

describe("risk chips", () => {
  it.each([
    [{ reversibility: 1, money: 1.4, reach: 0, sensitivity: 1 }, true, 0],
    [{ reversibility: 1, money: 1.5, reach: 0, sensitivity: 1 }, true, 4],
    [{ reversibility: 3 }, false, 1],
    [{ money: "high", reach: null }, false, 0],
    ["nonsense", false, 0],
  ])("%j compact %s shows %i chips", (risk, compact, count) => {
    dom.render(<RiskChips risk={risk} compact={compact} />);
    expect(document.querySelectorAll("[data-risk] > span[title]").length).toBe(count);
  });

  it("says each score with its words", () => {
    dom.render(<RiskChips risk={{ money: 2.2 }} />);
    const chip = document.querySelector("[data-risk] > span[title]")!;
    expect([chip.textContent, chip.getAttribute("title")]).toEqual(["Money 2/3", "Money: Large amount"]);
  });
});
