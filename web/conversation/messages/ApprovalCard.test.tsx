// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import messages from "../../locales/en/app/messages.json";
import { testDom } from "../../test/dom";
import type { ApprovalCard } from "../chat-model";
import { ApprovalCardView } from "./ApprovalCard";

const dom = testDom({ messages: { app: { messages } } });
const card = (over: Partial<ApprovalCard> = {}): ApprovalCard =>
  ({ runId: "r1", requestId: "q1", command: "rm -rf ./build", description: "Remove the build folder", choices: ["once", "always", "deny"], overLimit: false, state: "pending", ...over }) as ApprovalCard;

describe("the approval card", () => {
  it("names its allow button after the answer it records", () => {
    const onAnswer = vi.fn();
    dom.render(<ApprovalCardView card={card()} onAnswer={onAnswer} />);
    const box = dom.container.querySelector<HTMLInputElement>("input[type=checkbox]")!;
    act(() => box.click());
    expect(dom.button("Allow once")).toBeUndefined();
    dom.click("Always allow");
    expect(onAnswer).toHaveBeenCalledWith(expect.objectContaining({ requestId: "q1" }), "always", undefined);
    act(() => box.click());
    expect(dom.button("Allow once")).toBeDefined();
  });

  it.each<[ApprovalCard["state"], string, boolean]>([
    ["denied", "Denied", true],
    ["expired", "This approval expired", true],
    ["approved", "Allowed once", false],
  ])("answered %s: says so, and keeps the command only when it did not run", (state, result, keeps) => {
    dom.render(<ApprovalCardView card={card({ state })} onAnswer={() => {}} />);
    const line = dom.container.querySelector("[data-testid=approval-result]")!;
    expect(line.textContent).toContain(result);
    expect(line.textContent?.includes("rm -rf ./build")).toBe(keeps);
  });
});
