// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import swarm from "../../locales/en/app/swarm.json";
import kit from "../../locales/en/app/kit.json";
import { testDom } from "../../test/dom";
import { newRun } from "../../core/schemas/swarm";
import { RunControls, type RunActions } from "./RunControls";

const dom = testDom({ messages: { app: { swarm, kit } } });

describe("a team's budget field", () => {
  it("keeps its typed amount open when the card is drawn again (its row became the stored one)", () => {
    const run = { ...newRun("run_0123456789ab"), status: "running" as const };
    const actions = { setBudget: vi.fn(async () => true), stopAll: vi.fn(async () => true) } as unknown as RunActions;
    dom.render(<RunControls run={run} actions={actions} />);
    dom.click("Budget");
    const field = () => dom.container.querySelector<HTMLInputElement>("[data-budget-input]");
    dom.type(field()!, "7.50");
    dom.unmount();
    dom.render(<RunControls run={run} actions={actions} />);
    expect(field()?.value).toBe("7.50");
  });
});
