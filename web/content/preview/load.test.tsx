// @vitest-environment jsdom
// The waiting notes of a body's load, and loading again when the browser comes back online.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import en from "../../locales/en/app/preview.json";
import kit from "../../locales/en/app/kit.json";
import { testDom } from "../../test/dom";
import { PREPARING_MS, SLOW_MS, useLoad } from "./load";
import { LoadState } from "./parts";
import { OfflineError } from "./source";

let attempts: { resolve: (v: string) => void; reject: (e: unknown) => void; signal: AbortSignal }[];
beforeEach(() => {
  vi.useFakeTimers();
  attempts = [];
});
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages: { app: { preview: en, kit } } });

function Probe() {
  const loaded = useLoad("file", (signal) => new Promise<string>((resolve, reject) => attempts.push({ resolve, reject, signal })));
  return loaded.value ? <p>{loaded.value}</p> : <LoadState loaded={loaded} />;
}

const text = () => dom.container.textContent;

describe("loading a body", () => {
  it("says it prepares after a moment, then that it takes long, and Try again starts afresh", async () => {
    dom.render(<Probe />);
    await dom.tick(PREPARING_MS - 1);
    expect(text()).not.toContain("Preparing preview…");
    await dom.tick(1);
    expect(text()).toContain("Preparing preview…");
    await dom.tick(SLOW_MS - PREPARING_MS);
    expect(text()).toContain("This is taking longer than expected.");
    dom.click("Try again");
    await dom.tick(0);
    expect([attempts.length, attempts[0]!.signal.aborted, text()?.includes("longer")]).toEqual([2, true, false]);
    attempts[1]!.resolve("the text");
    await dom.tick(SLOW_MS);
    expect(text()).toBe("the text");
  });

  it("waits offline with its note and loads once the browser is back online", async () => {
    dom.render(<Probe />);
    attempts[0]!.reject(new OfflineError());
    await dom.tick(SLOW_MS);
    expect(text()).toBe("You’re offline. This will load when you’re back online.");
    expect(attempts).toHaveLength(1);
    act(() => void window.dispatchEvent(new Event("online")));
    await dom.tick(0);
    attempts[1]!.resolve("back");
    await dom.tick(0);
    expect(text()).toBe("back");
  });
});
