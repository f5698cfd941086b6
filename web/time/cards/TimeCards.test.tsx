// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { testDom } from "../../test/dom";
import cards from "../../locales/en/app/time.cards.json";
import { TimeToolDetail } from "./TimeCards";
import type { TimeCall } from "./read";

const dom = testDom({ messages: { app: { time: { cards } } } });

const call = (name: string, json: unknown, status = "done"): TimeCall => ({ id: "c1", name, args: null, status, result: { json }, startedAt: 0, endedAt: 1 });

describe("an opened time step", () => {
  it.each([
    ["an error", { error: { message: "Check trigger.cron." } }, "Check trigger.cron."],
    ["what would have matched", { matches: [{ title: "Standup", at: null }] }, "Would have matched"],
    ["nothing", { matches: [] }, "Nothing would have matched yet."],
  ])("shows an automation test's answer: %s", (_what, json, text) => {
    dom.render(<TimeToolDetail call={call("mcp_q_automation_test", json)} fallback="plain" />);
    expect(dom.container.textContent).toContain(text);
    expect(dom.container.textContent).not.toContain("plain");
  });

  it("lists calendars with only plain colours reaching the style", () => {
    const hostile = "red; background-image: url(https://evil.example/x)";
    dom.render(<TimeToolDetail call={call("calendar_list_calendars", { calendars: [{ id: "a", name: "Work", color: "#ff0000" }, { id: "b", name: "<b>Home</b>", color: hostile }] })} fallback="plain" />);
    const swatches = [...dom.container.querySelectorAll("li > span[aria-hidden]")] as HTMLElement[];
    expect(swatches.map((s) => s.style.background)).toEqual(["rgb(255, 0, 0)", ""]);
    expect(dom.container.textContent).toContain("<b>Home</b>");
    expect(dom.container.querySelector("b")).toBeNull();
  });

  it("falls back to the plain view for steps that show no card", () => {
    dom.render(<TimeToolDetail call={call("calendar_create_event", { ok: false, error: "No calendar" })} fallback="plain" />);
    expect(dom.container.textContent).toBe("plain");
    dom.render(<TimeToolDetail call={call("automation_test", { matches: [] }, "running")} fallback="plain" />);
    expect(dom.container.textContent).toBe("plain");
  });
});
