import { describe, expect, it } from "vitest";
import { TRIGGER_TYPES } from "../../core/schemas/automations";
import { defaultTrigger, duplicateInput, editPatch, firstProblem, formOf, inputOf, newForm, readCron, statusTone, summaryLine, switchKind, TEMPLATE_KEYS, tookParts, triggerValid, writeCron } from "./model";

describe("cron presets", () => {
  it.each([
    ["15 * * * *", "hourly", "15 * * * *"],
    ["0 9 * * *", "daily", "0 9 * * *"],
    ["30 7 * * 1-5", "weekdays", "30 7 * * 1-5"],
    ["0 8 * * 5,1,3,1", "weekly", "0 8 * * 1,3,5"],
    ["0 9 13 * *", "monthly", "0 9 13 * *"],
    ["0 9 * 1 *", "custom", "0 9 * 1 *"],
    ["*/5 * * * *", "custom", "*/5 * * * *"],
    ["0 9 * * 7", "custom", "0 9 * * 7"],
    ["0 9 * *", "custom", "0 9 * *"],
  ])("%s reads as %s and is written back as %s", (text, preset, back) => {
    const c = readCron(text);
    expect(c.preset).toBe(preset);
    expect(writeCron(c)).toBe(back);
  });

  it("a text that is not five fields reads as 09:00", () => {
    expect(readCron("every morning")).toMatchObject({ preset: "custom", hour: 9, minute: 0 });
  });

  it("weekly keeps at least one day", () => {
    expect(writeCron({ ...readCron("0 9 * * 1"), days: [] })).toBe("0 9 * * 1");
  });
});

describe("the editor's form", () => {
  it("carries a long prompt into a reminder's first 1,000 characters, and back", () => {
    const form = { ...newForm(null), prompt: "é".repeat(1_500) };
    const reminder = switchKind(form, "reminder");
    expect([...reminder.text]).toHaveLength(1_000);
    expect(switchKind({ ...reminder, text: "Water the plants" }, "agent").prompt).toBe("Water the plants");
    // Back again untouched: the whole prompt is still there to be saved.
    expect(switchKind(reminder, "agent").prompt).toBe(form.prompt);
    expect(switchKind(switchKind({ ...newForm(null), kind: "reminder", text: "Call mum" }, "agent"), "reminder").text).toBe("Call mum");
  });

  it("every example and every trigger type's default can be saved once its words are filled in", () => {
    for (const key of TEMPLATE_KEYS) {
      const form = newForm(key, "Example");
      const input = inputOf({ ...form, trigger: form.trigger.type === "web_change" ? { ...form.trigger, url: "https://shop.example/kettle" } : form.trigger }, "Untitled");
      expect(firstProblem(input), key).toBeNull();
    }
    for (const type of TRIGGER_TYPES) {
      const trigger = defaultTrigger(type, Date.parse("2026-03-06T10:50:00Z"));
      const valid = triggerValid(trigger);
      // The page's address and the condition are the user's to fill in.
      expect(valid, type).toBe(!["web_change", "smart"].includes(type));
    }
  });

  it.each([
    ["a reminder without text", { kind: "reminder", text: "  " }, "action.text", "needText"],
    ["instructions left empty", { prompt: "" }, "action.prompt", "needPrompt"],
    ["a page address that is not one", { prompt: "x", trigger: { type: "web_change", url: "https://", everyMin: 60 } }, "trigger.url", "needUrl"],
    ["a cron text of four fields", { prompt: "x", trigger: { type: "cron", cron: "0 9 * *" } }, "trigger.cron", "badCron"],
    ["a condition too short", { prompt: "x", trigger: { type: "smart", condition: "a", everyMin: 60 } }, "trigger.condition", "needCondition"],
    ["too few minutes", { prompt: "x", trigger: { type: "every", minutes: 0 } }, "trigger.minutes", null],
  ])("%s is the first problem shown", (_what, change, path, key) => {
    const input = inputOf({ ...newForm(null), ...(change as object) }, "Untitled");
    expect(firstProblem(input)).toEqual({ path, key });
  });

  it("an empty name is saved as the untitled name, and catch-up only when it is off", () => {
    const input = inputOf({ ...newForm(null), prompt: "x" }, "Untitled");
    expect(input.name).toBe("Untitled");
    expect("catchUp" in input).toBe(false);
    expect(inputOf({ ...newForm(null), prompt: "x", catchUp: false }, "U").catchUp).toBe(false);
    expect("catchUp" in inputOf({ ...newForm(null), prompt: "x", catchUp: false, trigger: { type: "webhook" } }, "U")).toBe(false);
  });

  it("an edit that takes limits away says so, and never sends the kind", () => {
    const before = formOf({ id: "a", kind: "agent", trigger: { type: "cron", cron: "0 9 * * *" }, action: { prompt: "x" }, cooldownMin: 30, dailyCap: 4, catchUp: false });
    const after = { ...before, cooldownMin: "", dailyCap: " ", catchUp: true };
    const patch = editPatch(before, after, inputOf(after, "Untitled"), "Untitled");
    expect(patch).toEqual({ cooldownMin: 0, dailyCap: null, catchUp: true });
    expect(editPatch(before, before, inputOf(before, "Untitled"), "Untitled")).toEqual({});
  });

  it("an edit sends only what changed; a changed action keeps the members another device saved since", () => {
    const saved = { id: "a", kind: "agent", name: "Brief", trigger: { type: "cron", cron: "0 9 * * *" }, action: { prompt: "Old steps", deliver: "inbox", silentOk: false, node: null } };
    const before = formOf(saved);
    const renamed = { ...before, name: "Morning brief" };
    expect(editPatch(before, renamed, inputOf(renamed, "Untitled"), "Untitled", { ...saved.action, prompt: "New steps from the phone" })).toEqual({ name: "Morning brief" });
    const delivered = { ...before, deliver: "email" };
    expect(editPatch(before, delivered, inputOf(delivered, "Untitled"), "Untitled", { ...saved.action, prompt: "New steps from the phone" })).toEqual({
      action: { prompt: "New steps from the phone", deliver: "email", silentOk: false, node: null },
    });
  });

  it("a saved automation reads back into the same input, and a copy takes its name cut to fit", () => {
    const saved = { id: "a1", name: "Brief", icon: "sun", kind: "agent", trigger: { type: "cron", cron: "0 8 * * 1-5" }, action: { prompt: "Summarise", deliver: "email", silentOk: false, node: "n1" }, maxRuns: 3, cooldownMin: 10, agentId: "g1" };
    const input = inputOf(formOf(saved), "Untitled");
    expect(input).toMatchObject({ name: "Brief", icon: "sun", kind: "agent", trigger: saved.trigger, action: { prompt: "Summarise", deliver: "email", silentOk: false, node: "n1" }, maxRuns: 3, cooldownMin: 10 });
    const copy = duplicateInput(saved, `${"n".repeat(118)} (copy)`);
    expect([...String(copy.name)]).toHaveLength(120);
    expect(copy.agentId).toBe("g1");
  });
});

describe("what the pages show", () => {
  it.each([
    [{ kind: "reminder", action: { text: "Pay  the\n\tbills" } }, "Pay the bills"],
    [{ kind: "run_spec", action: { runSpec: { goal: "Plan the offsite" } } }, "Plan the offsite"],
    [{ kind: "agent", action: { prompt: "x".repeat(81) } }, "x".repeat(79) + "…"],
    [{ kind: "agent", action: { prompt: "word ".repeat(16) + "end" } }, ("word ".repeat(16) + "en").slice(0, 79).trim() + "…"],
    [{ kind: "agent", action: { prompt: "y".repeat(80) } }, "y".repeat(80)],
  ])("summary of %j", (a, want) => {
    expect(summaryLine({ id: "a", ...a })).toBe(want);
  });

  it.each([
    ["ok", "success"],
    ["silent", "quiet"],
    ["skipped", "quiet"],
    ["cancelled", "quiet"],
    ["needs_input", "warning"],
    ["missed", "warning"],
    ["failed", "danger"],
    ["queued", "live"],
    ["waking", "live"],
    ["running", "live"],
  ])("a run %s is %s", (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  it.each([
    [400, { unit: "second", value: 1 }],
    [89_400, { unit: "second", value: 89 }],
    [90_000, { unit: "minute", value: 2 }],
    [600_000, { unit: "minute", value: 10 }],
  ])("a run of %d ms took %j", (ms, want) => {
    expect(tookParts(ms)).toEqual(want);
  });
});
