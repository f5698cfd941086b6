import { describe, expect, it, vi } from "vitest";
import type { Todo, TodoList } from "../types";
import { fieldsFromLine } from "./add";
import { dayLabel, nextMonday, reschedule } from "./days";
import { readMarkers, readRepeat } from "./markers";
import { bucketOf, todayBuckets, viewSections } from "./sections";

const T = "2026-03-11"; // a Wednesday
const todo = (id: string, more: Partial<Todo> = {}): Todo => ({ id, title: id, sortKey: "i", listId: "l1", ...more });
const localIso = (day: string, h = 9) => new Date(`${day}T${String(h).padStart(2, "0")}:00:00`).toISOString();

describe("Today buckets", () => {
  it.each<[string, Partial<Todo>, string | null]>([
    ["no days", {}, "anytime"],
    ["due before today", { dueDate: "2026-03-10" }, "overdue"],
    ["due today", { dueDate: T }, "today"],
    ["due today by its time", { dueAt: localIso(T, 23) }, "today"],
    ["planned yesterday, due tomorrow", { plannedFor: "2026-03-10", dueDate: "2026-03-12" }, "today"],
    ["planned today", { plannedFor: T }, "today"],
    ["planned later", { plannedFor: "2026-03-20" }, null],
    ["due later", { dueDate: "2026-03-20" }, null],
    ["overdue wins over planned today", { dueDate: "2026-03-01", plannedFor: T }, "overdue"],
    ["the assistant working on it", { assignee: "quarn", runStatus: "running", dueDate: "2026-03-01" }, "quarn"],
    ["the assistant finished its run", { assignee: "quarn", runStatus: "done" }, "anytime"],
    ["done today", { doneAt: localIso(T) }, "done"],
    ["done yesterday", { doneAt: localIso("2026-03-10") }, null],
  ])("%s", (_, more, bucket) => {
    expect(bucketOf(todo("a", more), T)).toBe(bucket);
  });

  it("puts an open to-do in at most one bucket, and skips steps and other lists", () => {
    const todos = [
      todo("a", { dueDate: "2026-03-01", plannedFor: T }),
      todo("b", { plannedFor: "2026-03-01", dueDate: "2026-03-01" }),
      todo("c", { parentId: "a" }),
      todo("d", { listId: "l2" }),
      todo("e"),
    ];
    const b = todayBuckets(todos, T, "l1");
    const placed = Object.values(b).flat().map((t) => t.id);
    expect(placed.sort()).toEqual(["a", "b", "e"]);
    expect(new Set(placed).size).toBe(placed.length);
  });
});

describe("view sections", () => {
  const todos = [
    todo("over", { dueDate: "2026-03-02", sortKey: "b" }),
    todo("today2", { plannedFor: T, sortKey: "c" }),
    todo("today1", { dueDate: T, sortKey: "a" }),
    todo("ai", { assignee: "quarn", runStatus: "queued" }),
    todo("fri", { plannedFor: "2026-03-13" }),
    todo("dueFri", { dueDate: "2026-03-13", sortKey: "a" }),
    todo("plannedPastDueLater", { plannedFor: "2026-03-01", dueDate: "2026-03-20" }),
    todo("plannedLaterDueEarlier", { plannedFor: "2026-03-25", dueDate: "2026-03-20" }),
    todo("free"),
    todo("doneNow", { doneAt: localIso(T, 10) }),
    todo("doneLater", { doneAt: localIso(T, 11) }),
    todo("doneYday", { doneAt: localIso("2026-03-10") }),
    todo("doneOld", { doneAt: localIso("2026-02-10") }),
  ];
  const shape = (view: Parameters<typeof viewSections>[1]) => viewSections(todos, view, T).map((s) => [s.id, s.todos.map((t) => t.id)]);

  it.each<[Parameters<typeof viewSections>[1], [string, string[]][]]>([
    ["today", [["overdue", ["over"]], ["today", ["today1", "today2", "plannedPastDueLater"]], ["quarn", ["ai"]]]],
    [
      "upcoming",
      [
        ["day:2026-03-13", ["dueFri", "fri"]],
        ["day:2026-03-25", ["plannedLaterDueEarlier"]],
      ],
    ],
    [
      "all",
      [
        ["overdue", ["over"]],
        ["today", ["today1", "today2", "plannedPastDueLater"]],
        ["quarn", ["ai"]],
        ["upcoming", ["dueFri", "fri", "plannedLaterDueEarlier"]],
        ["anytime", ["free"]],
      ],
    ],
    ["done", [["doneToday", ["doneLater", "doneNow"]], ["doneYesterday", ["doneYday"]], ["doneEarlier", ["doneOld"]]]],
  ])("%s", (view, expected) => {
    expect(shape(view)).toEqual(expected);
  });

  it("never shows in upcoming what is dated on or before today", () => {
    const days = ["2026-03-09", "2026-03-10", T, "2026-03-12", null];
    const all: Todo[] = [];
    for (const due of days) for (const planned of days) all.push(todo(`${due}|${planned}`, { dueDate: due, plannedFor: planned }));
    for (const s of viewSections(all, "upcoming", T))
      for (const t of s.todos) {
        expect(t.dueDate == null || t.dueDate > T).toBe(true);
        expect(t.plannedFor == null || t.plannedFor > T).toBe(true);
      }
  });
});

describe("days", () => {
  it.each([
    ["2026-03-09", "2026-03-16"], // Monday: a week on
    ["2026-03-11", "2026-03-16"],
    ["2026-03-15", "2026-03-16"], // Sunday: tomorrow
  ])("next week from %s is %s", (from, to) => expect(nextMonday(from)).toBe(to));

  it.each<[string, Partial<Todo>, string | null, Partial<Todo>]>([
    ["no day clears every date", { dueDate: T, plannedFor: T }, null, { plannedFor: null, dueDate: null, dueAt: null }],
    ["undated: planned", {}, "2026-03-12", { plannedFor: "2026-03-12" }],
    ["dated: due moves, planned elsewhere cleared", { dueDate: T, plannedFor: "2026-03-10" }, "2026-03-12", { dueDate: "2026-03-12", plannedFor: null }],
    ["dated: planned on that day kept", { dueDate: T, plannedFor: "2026-03-12" }, "2026-03-12", { dueDate: "2026-03-12" }],
    ["a due time keeps its clock time", { dueAt: localIso(T, 15) }, "2026-03-14", { dueDate: "2026-03-14", dueAt: localIso("2026-03-14", 15) }],
  ])("rescheduling: %s", (_, more, to, patch) => {
    expect(reschedule(todo("a", more), to)).toEqual(patch);
  });

  it.each([
    [T, "Today"],
    ["2026-03-12", "Tomorrow"],
    ["2026-03-10", "Yesterday"],
    ["2026-03-17", "Tuesday"],
    ["2026-03-18", "Mar 18"],
    ["2025-12-30", "Dec 30, 2025"],
  ])("%s is called %s", (key, label) => {
    expect(dayLabel(key, T, (w) => ({ today: "Today", tomorrow: "Tomorrow", yesterday: "Yesterday" })[w], "en-US")).toBe(label);
  });
});

const lists: TodoList[] = [
  { id: "inbox", name: "Tasks", isDefault: true },
  { id: "home", name: "Home" },
];
const agents = [{ id: "ag1", name: "Trip Planner" }];

describe("markers", () => {
  it.each<[string, Partial<ReturnType<typeof readMarkers>>]>([
    ["Fix the sink !high #Home @quarn", { text: "Fix the sink", priority: 3, listId: "home", owner: "quarn", unknown: [] }],
    ["!URGENT call mum", { text: "call mum", priority: 3 }],
    ["pay rent !med", { text: "pay rent", priority: 2 }],
    ["pay rent !2 !low", { text: "pay rent !low", priority: 2 }],
    ["water plants !3", { text: "water plants", priority: 1 }],
    ["read #Garden", { text: "read #Garden", listId: null, unknown: ["#Garden"] }],
    ["book hotel @tripplanner", { text: "book hotel", owner: "ag1" }],
    ["book hotel @trip", { text: "book hotel @trip", owner: null, unknown: ["@trip"] }],
    ["email a@home.com", { text: "email a@home.com", owner: null }],
    ["wow!high", { text: "wow!high", priority: null }],
  ])("%s", (typed, expected) => {
    expect(readMarkers(typed, lists, agents)).toMatchObject(expected);
  });

  it.each<[string | null, string]>([
    [null, "none"],
    ["FREQ=WEEKLY", "weekly"],
    ["FREQ=WEEKLY;INTERVAL=1", "weekly"],
    ["RRULE:INTERVAL=1;FREQ=DAILY", "daily"],
    ["FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "weekdays"],
    ["FREQ=WEEKLY;INTERVAL=2", "custom"],
    ["FREQ=MONTHLY;COUNT=3", "custom"],
    ["FREQ=YEARLY", "yearly"],
  ])("repeat %s reads as %s", (rule, preset) => expect(readRepeat(rule)).toBe(preset));
});

describe("adding a line", () => {
  const ctx = (parse: (t: string) => Promise<unknown>, defaults = {}) => ({ lists, agents, defaults: { plannedFor: T, ...defaults }, parse });

  it("takes the markers and the service's title", async () => {
    const parse = vi.fn(async () => ({ kind: "todo", title: "Fix the kitchen sink" }));
    const fields = await fieldsFromLine("  Fix the sink !high #home @Quarn ", ctx(parse));
    expect(parse).toHaveBeenCalledWith("Fix the sink");
    expect(fields).toEqual({ title: "Fix the kitchen sink", priority: 3, listId: "home", assignee: "quarn", plannedFor: T });
  });

  it("an event answer gives the due day and time", async () => {
    const start = new Date(2026, 2, 13, 15, 0).toISOString();
    const fields = await fieldsFromLine("dentist friday 3pm", ctx(async () => ({ kind: "event", title: "Dentist", start }), { agentId: "ag1" }));
    expect(fields).toEqual({ title: "Dentist", agentId: "ag1", dueDate: "2026-03-13", dueAt: start });
  });

  it("adds the line as typed when the answer is slower than 1.5 s", async () => {
    vi.useFakeTimers();
    try {
      const slow = new Promise((ok) => setTimeout(() => ok({ kind: "todo", title: "Other", dueDate: "2026-04-01" }), 1_600));
      const pending = fieldsFromLine("Call the bank", ctx(() => slow));
      await vi.advanceTimersByTimeAsync(1_500);
      expect(await pending).toEqual({ title: "Call the bank", plannedFor: T });
    } finally {
      vi.useRealTimers();
    }
  });

  it("a failed reading keeps the text; an empty line adds nothing", async () => {
    expect(await fieldsFromLine("Call", ctx(() => Promise.reject(new Error("down"))))).toEqual({ title: "Call", plannedFor: T });
    expect(await fieldsFromLine("  !high ", ctx(async () => null))).toBeNull();
  });
});
