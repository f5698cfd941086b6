// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import messages from "../../locales/en/app/messages.json";
import kit from "../../locales/en/app/kit.json";
import { testDom } from "../../test/dom";
import type { ToolCall } from "../chat-model";
import { PartBoundary } from "./PartBoundary";
import { ToolDetails } from "./ToolDetails";

const dom = testDom({ messages: { app: { messages, kit } } });

function Fails({ when }: { when: boolean }): string {
  if (when) throw new Error("cannot draw");
  return "drawn";
}

describe("a part that cannot be drawn", () => {
  it("shows the note with its text to copy in its own place, and the next version is tried again", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const first = { id: "a" };
    dom.render(
      <div>
        <PartBoundary part={first} text="the reply's text">
          <Fails when />
        </PartBoundary>
        <p>the rest of the chat</p>
      </div>,
    );
    expect(dom.container.textContent).toContain("This part of the reply can't be shown");
    expect(dom.container.textContent).toContain("the rest of the chat");
    expect(dom.container.querySelector("button[aria-label=Copy]")).not.toBeNull();
    dom.render(
      <div>
        <PartBoundary part={{ id: "a" }} text="the reply's text">
          <Fails when={false} />
        </PartBoundary>
      </div>,
    );
    expect(dom.container.textContent).toBe("drawn");
  });
});

describe("step details", () => {
  const call = (url: unknown, i: number): ToolCall => ({
    id: `c${i}`,
    name: "browser_navigate",
    args: { url } as Record<string, unknown>,
    preview: null,
    status: "done",
    startedAt: i,
    endedAt: i,
    textOffset: 0,
    result: { json: { title: null }, images: [] },
  });

  it.each([
    ["not a url", "not a url"],
    ["http://", "http://"],
    ["//evil.example/x", "evil.example"],
    ["https://[", "https://["],
  ])("a browser step at %s shows %s", (url, shown) => {
    const calls = [call(url, 1)];
    dom.render(<ToolDetails call={calls[0]!} calls={calls} />);
    expect(dom.container.textContent).toContain(shown);
  });
});
