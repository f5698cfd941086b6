import { describe, expect, it } from "vitest";
import ICAL from "ical.js";
import type { PlanItem } from "../edu-api";
import { examAtFromDate, groupPlanItems, icsText, planToIcs, PlanToggles } from "./logic";

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).toISOString();
const item = (id: string, at: string | null, over: Partial<PlanItem> = {}): PlanItem => ({ id, title: id, activity: "cards", minutes: 15, at, done: false, ref: null, ...over });

describe("plan grouping", () => {
  it.each([
    ["by local day in time order", [item("b", local(2026, 3, 29, 18)), item("a", local(2026, 3, 29, 8)), item("c", local(2026, 3, 30, 0, 30))], "2026-03-29:a,b 2026-03-30:c"],
    ["untimed last, in their own group", [item("x", null), item("a", local(2026, 10, 25, 23, 59)), item("y", "not a time")], "2026-10-25:a any:x,y"],
    ["late evening and early morning apart across a clock change", [item("a", local(2026, 3, 28, 23, 30)), item("b", local(2026, 3, 29, 0, 30))], "2026-03-28:a 2026-03-29:b"],
    ["nothing", [], ""],
  ])("%s", (_name, items, groups) => {
    expect(groupPlanItems(items).map((g) => `${g.day ?? "any"}:${g.items.map((i) => i.id).join(",")}`).join(" ")).toBe(groups);
  });

  it("reads a date field as that day at 09:00 local time, empty as none", () => {
    expect(examAtFromDate("2026-06-12")).toBe(local(2026, 6, 12, 9));
    expect(examAtFromDate("")).toBeNull();
  });
});

describe("calendar export", () => {
  const plan = {
    id: "p1",
    title: "Biology, cells; and\\more",
    items: [
      item("i1", "2026-05-04T16:00:00.000Z", { title: "Cards: a, b; c\nnext", minutes: 30 }),
      item("i2", "2026-05-05T16:00:00.000Z", { done: true }),
      item("i3", null),
      item("i4", "2026-05-06T07:05:09.000Z", { minutes: 20 }),
    ],
  };
  const text = planToIcs(plan, Date.parse("2026-05-01T12:00:00Z"));

  it("ends every line with CR LF and writes times in UTC basic form", () => {
    expect(text.endsWith("END:VCALENDAR\r\n")).toBe(true);
    expect(text.split("\r\n").every((l) => !l.includes("\n"))).toBe(true);
    expect(text).toContain("DTSTART:20260506T070509Z\r\n");
    expect(text).toContain("DTSTAMP:20260501T120000Z\r\n");
  });

  it("escapes text values", () => {
    expect(icsText("a\\b;c,d\r\ne\nf")).toBe("a\\\\b\\;c\\,d\\ne\\nf");
  });

  it("reads back with ical.js as the open, timed sessions", () => {
    const cal = new ICAL.Component(ICAL.parse(text));
    expect(cal.getFirstPropertyValue("prodid")).toBe("-//Quarn AI//Study plan//EN");
    const events = cal.getAllSubcomponents("vevent").map((v) => new ICAL.Event(v));
    expect(events.map((e) => e.uid)).toEqual(["p1-i1@quarn.ai", "p1-i4@quarn.ai"]);
    const [first] = events;
    expect(first!.summary).toBe("Study: Cards: a, b; c\nnext");
    expect(first!.description).toBe("Biology, cells; and\\more · 30 min with Quarn AI");
    expect(first!.startDate.toJSDate().toISOString()).toBe("2026-05-04T16:00:00.000Z");
    expect(first!.endDate.toJSDate().toISOString()).toBe("2026-05-04T16:30:00.000Z");
  });
});

describe("plan toggles", () => {
  it("two quick toggles, the first failing: only the first goes back, the second stays saved", async () => {
    let server = [item("a", null), item("b", null)];
    const sent: PlanItem[][] = [];
    let calls = 0;
    const errors: string[] = [];
    const toggles = new PlanToggles(
      {
        updatePlan: async (_id, { items }) => {
          sent.push(items);
          if (++calls === 1) throw new Error("Try again shortly");
          server = items;
          return { items };
        },
      },
      "p",
      server,
    );
    toggles.tell({ error: (m) => errors.push(m) });
    void toggles.toggle("a", true);
    void toggles.toggle("b", true);
    expect(toggles.items().map((i) => i.done)).toEqual([true, true]);
    await toggles.settled();
    expect(errors).toEqual(["Try again shortly"]);
    expect(toggles.items().map((i) => i.done)).toEqual([false, true]);
    expect(server.map((i) => i.done)).toEqual([false, true]);
    // The second save carried the list as the first left it, not the first's toggle.
    expect(sent[1]!.map((i) => i.done)).toEqual([false, true]);
  });

  it("two quick toggles that both succeed are both kept", async () => {
    let server = [item("a", null), item("b", null)];
    const toggles = new PlanToggles({ updatePlan: async (_id, { items }) => ({ items: (server = items) }) }, "p", server);
    void toggles.toggle("a", true);
    void toggles.toggle("b", true);
    await toggles.settled();
    expect(server.map((i) => i.done)).toEqual([true, true]);
  });
});
