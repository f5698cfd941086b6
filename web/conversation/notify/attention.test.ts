// @vitest-environment jsdom
// The flashing tab title and the badged tab icon.

import { afterEach, expect, it, vi } from "vitest";
import { ATTENTION_INTERVAL_MS, createAttentionMarks, installAttention } from "./attention";

afterEach(() => vi.useRealTimers());

it("alternates the title while chats are marked, follows a renamed page, and restores everything on focus", async () => {
  vi.useFakeTimers();
  document.head.innerHTML = '<link rel="icon" type="image/svg+xml" href="/icon.svg">';
  document.title = "Chats";
  const link = document.querySelector("link")!;
  const marks = createAttentionMarks();
  const uninstall = installAttention({ marks, icon: async () => "data:image/png;base64,AAAA" });
  const titles = (n: number) => {
    const seen: string[] = [];
    for (let i = 0; i < n; i++) {
      seen.push(document.title);
      vi.advanceTimersByTime(ATTENTION_INTERVAL_MS);
    }
    return seen;
  };

  expect(document.title).toBe("Chats");
  marks.mark("c1", "done");
  await vi.advanceTimersByTimeAsync(0);
  expect(link.getAttribute("href")).toBe("data:image/png;base64,AAAA");
  expect(titles(3)).toEqual(["(1) Quarn is done", "Chats", "(1) Quarn is done"]);
  marks.mark("c2", "input");
  expect(titles(2)).toEqual(["Chats", "(2) Quarn needs you"]);
  document.title = "Trip plan";
  expect(titles(3)).toEqual(["Trip plan", "(2) Quarn needs you", "Trip plan"]);

  window.dispatchEvent(new Event("focus"));
  expect(marks.size).toBe(0);
  expect(document.title).toBe("Trip plan");
  expect(link.getAttribute("href")).toBe("/icon.svg");
  expect(link.type).toBe("image/svg+xml");
  expect(titles(2)).toEqual(["Trip plan", "Trip plan"]);

  // A chat that moves on leaves the marks; the last one gone stops the flashing.
  marks.mark("c3", "input");
  marks.unmark("c3");
  expect(titles(2)).toEqual(["Trip plan", "Trip plan"]);
  uninstall();
});
