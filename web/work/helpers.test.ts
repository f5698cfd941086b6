// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createTranslator } from "../core/i18n/translator";
import { afterSignInPath, approvalSource, approvalTitle, auditLine, isJoinPath, isOrgApprovalEvent } from "./helpers";
import { installWorkTranslator, localisedTable } from "./i18n";
import { nameColour, nodeLabel, parseSample, runError, runSteps, templateVariables, triggerLabel } from "./workflows";
import { startPoll } from "./async";
import { initials } from "./kit";
import kit from "../locales/en/app/work.kit.json";

const useEnglish = () => installWorkTranslator(createTranslator("en-US", { app: { work: { kit } } }, "app.work.kit"));
afterEach(() => installWorkTranslator(null));

describe("approval titles", () => {
  it.each([
    [{ tool: "pay_bill", args: { amount: 12.5, payee: "Acme Supplies" } }, "Pay Acme Supplies $12.50"],
    [{ tool: "pay", args: { amountMinor: 120000, currency: "eur", vendor: "Lumen" } }, "Pay Lumen €1,200"],
    [{ tool: "pay", args: { amount: 3 } }, "Pay the payee $3"],
    [{ tool: "send", args: { to: "ops@acme.com" } }, "Send ops@acme.com"],
    [{ tool: "post", args: { channel: "#general", to: "x" } }, "Post #general"],
    [{ tool: "archive_thread", args: {} }, "Archive thread"],
    [{ tool: "__proto__", args: {} }, "  proto  "],
    [{ tool: 5, args: "x" }, "Continue"],
    [null, "Continue"],
  ])("%j reads %s", (approval, title) => {
    useEnglish();
    expect(approvalTitle(approval)).toBe(title === "  proto  " ? "Proto" : title);
  });

  it("names what a request came from", () => {
    expect([{ workflowRunId: "r" }, { taskId: "t" }, { sessionId: "s" }, {}, null].map(approvalSource)).toEqual(["Workflow run", "Task", "Chat", "Request", "Request"]);
  });
});

describe("audit lines", () => {
  const people = { name: (id: string) => ({ u1: "Grace Hopper", a1: "Finance helper" })[id] ?? null };
  it.each([
    [{ action: "org.member.update", actor: { id: "u1", kind: "user" } }, "Grace Hopper changed a member’s role"],
    [{ action: "approval.request", actor: { id: "system", kind: "system" } }, "Quarn AI asked for approval"],
    [{ action: "agent.report", actor: { id: "gone", kind: "agent" } }, "a teammate sent a report"],
    [{ action: "kill.all", actor: { id: "nobody" } }, "someone used the stop switch"],
    [{ action: "tool.send_email", actor: { id: "a1", kind: "agent" }, meta: { tool: "send_email" } }, "Finance helper ran send_email"],
    [{ action: "browser.open", actor: { id: "a1" }, meta: { url: "https://x.example" } }, "Finance helper ran open: https://x.example"],
    [{ action: "space.create", actor: { id: "u1" }, meta: { name: "Sales", onBehalfOf: { name: "Ada" } } }, "Grace Hopper created a space: Sales, on behalf of Ada"],
    [{ action: "constructor", actor: { id: "u1" } }, "Grace Hopper Constructor"],
  ])("%j", (event, line) => {
    useEnglish();
    expect(auditLine(event, people)).toBe(line);
  });
});

describe("workflow helpers", () => {
  it("template variables: placeholders, the keys read whole, skipped names, nesting past 10 ignored", () => {
    let deep: unknown = "{{trigger.tooDeep}}";
    for (let i = 0; i < 11; i++) deep = { next: deep };
    let edge: unknown = "{{trigger.justInside}}";
    for (let i = 0; i < 8; i++) edge = { next: edge };
    const nodes = [
      { id: "start", type: "trigger", config: {} },
      { id: "a", type: "agent", config: { instructions: "Reply to {{trigger.sender}} about {{ start.subject }}; not trigger.plain", deep, edge } },
      { id: "b", type: "condition", config: { if: "trigger.amount > 100", show: ["start.vendor", "trigger._secret"] } },
      "not a node",
    ];
    expect(templateVariables(nodes).sort()).toEqual(["amount", "justInside", "sender", "subject", "vendor"]);
  });

  it("labels of triggers and nodes", () => {
    useEnglish();
    expect(triggerLabel({ type: "schedule", config: { cron: "0 9 * * 1" } })).toBe("On a schedule (0 9 * * 1)");
    expect(triggerLabel({ type: "slack" })).toBe("On Slack: a new message");
    expect(triggerLabel(null)).toBe("By hand");
    const long = "Read every invoice that arrives and check the totals against the purchase order. Then file it.";
    expect(nodeLabel({ id: "n", type: "agent", config: { instructions: long } })).toBe(long.slice(0, 67) + "…");
    expect(nodeLabel({ id: "n", type: "agent", config: { instructions: "Check it. Then file it." } })).toBe("Check it.");
    expect(nodeLabel({ id: "n", type: "notify", config: { channel: "#ops" } })).toBe("Notify #ops");
    expect(nodeLabel({ id: "send_summary", type: "transform", config: {} })).toBe("send summary");
  });

  it("run steps and the error a run reads as", () => {
    const workflow = { graph: { nodes: [{ id: "fetch", type: "fetch", label: "Get invoices" }, { id: "mail", type: "tool", label: "Email Ada" }, { id: "skip", label: "Never ran" }] } };
    const run = {
      errorCode: "busy",
      steps: {
        fetch: { status: "succeeded", startedAt: 1_000, endedAt: 4_000, output: { rows: "x".repeat(400) } },
        mail: { status: "failed", code: "no_recipient", error: "raw" },
      },
    };
    const steps = runSteps(workflow, run);
    expect(steps.map((s) => s.label)).toEqual(["Get invoices", "Email Ada"]);
    expect(steps[0]).toMatchObject({ durationMs: 3_000 });
    expect([...steps[0]!.output].length).toBe(278);
    expect(runError(workflow, run)).toBe("Email Ada: I couldn't tell who to email, because the address was empty. Check that the trigger includes it.");
    expect(runError(workflow, { errorCode: "busy", steps: {} })).toBe("Your Quarn is busy. This step starts as soon as it's free.");
    expect(runError(workflow, { error: "It broke" })).toBe("It broke");
  });

  it("names, colours and initials", () => {
    expect(nameColour("Ada")).toBe(nameColour("Ada"));
    expect(new Set(["Ada", "Grace", "Linus", "Finance helper", "Ops", "Q"].map(nameColour)).size).toBeGreaterThan(1);
    expect([initials("grace brewster hopper"), initials("  "), initials("Ada")]).toEqual(["GB", "?", "A"]);
  });
});

describe("small rules", () => {
  it.each([
    [{ kind: "org_approval.created" }, true],
    [{ kind: "org_approval" }, true],
    [{ kind: "approval" }, false],
    [{ kind: 5 }, false],
    [null, false],
  ])("%j is an organisation approval event: %s", (event, yes) => expect(isOrgApprovalEvent(event)).toBe(yes));

  it("join paths and the sign-in's destination", () => {
    expect([isJoinPath("/app/work/join"), isJoinPath("/app/work/join?t=1"), isJoinPath("/app/work")]).toEqual([true, true, false]);
    expect(afterSignInPath("signin", new URLSearchParams("next=/app/work"))).toBe("/app/work");
    expect(afterSignInPath("signin", new URLSearchParams("next=//evil.example"))).toBe("/app");
    expect(afterSignInPath("signup", new URLSearchParams(""))).toBe("/app");
  });

  it("a localised table is read when used and has no prototype", () => {
    let calls = 0;
    const table = localisedTable({ a: "A" }, (k, en) => (calls++, `${en}!`));
    expect(calls).toBe(0);
    expect(table.a).toBe("A!");
    expect((table as Record<string, unknown>).constructor).toBeUndefined();
  });
});

describe("the poll loop", () => {
  it("asks again only after the last ended, stops at its tries, and waits while hidden", async () => {
    vi.useFakeTimers();
    try {
      let running = 0;
      let most = 0;
      const task = vi.fn(async () => {
        most = Math.max(most, ++running);
        await new Promise((r) => setTimeout(r, 300));
        running--;
      });
      const stop = startPoll(task, { everyMs: 100, tries: 3 });
      await vi.advanceTimersByTimeAsync(5_000);
      expect(task).toHaveBeenCalledTimes(3);
      expect(most).toBe(1);
      stop();

      let hidden = true;
      Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
      const seen = vi.fn(async () => false);
      const stop2 = startPoll(seen, { everyMs: 100, pauseWhileHidden: true });
      await vi.advanceTimersByTimeAsync(1_000);
      expect(seen).toHaveBeenCalledTimes(0);
      hidden = false;
      document.dispatchEvent(new Event("visibilitychange"));
      await vi.advanceTimersByTimeAsync(250);
      expect(seen).toHaveBeenCalledTimes(3);
      stop2();
      await vi.advanceTimersByTimeAsync(1_000);
      expect(seen).toHaveBeenCalledTimes(3);

      const done = vi.fn(async () => true);
      startPoll(done, { everyMs: 10 });
      await vi.advanceTimersByTimeAsync(100);
      expect(done).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
      Reflect.deleteProperty(document, "hidden");
    }
  });
});

describe("a run's sample input", () => {
  it.each([
    ["", { ok: true, payload: {} }],
    ["  ", { ok: true, payload: {} }],
    ['{"question": "Where is the brand kit?"}', { ok: true, payload: { question: "Where is the brand kit?" } }],
    ["{question: 1}", { ok: false, error: "invalid" }],
    ["[1, 2]", { ok: false, error: "notObject" }],
    ["42", { ok: false, error: "notObject" }],
    ["null", { ok: false, error: "notObject" }],
    ['"text"', { ok: false, error: "notObject" }],
  ])("%j", (text, want) => expect(parseSample(text)).toEqual(want));
});
