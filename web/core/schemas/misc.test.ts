import { describe, expect, it } from "vitest";
import { isAgentRunActive } from "./constants";
import { isAccountEventKind, parseEventBody } from "./events";
import { cleanRubricLabel, parseEduRef, rubricScore } from "./learning";
import { ROLE_PERMISSIONS } from "./org";
import { looksLikeShopToken, normaliseShopDomain } from "./shops";
import { charLength, cutChars, text } from "./text";

describe("texts count characters, not UTF-16 units", () => {
  it("measures and cuts", () => {
    expect(charLength("a😀é")).toBe(3);
    expect(cutChars("😀😀😀", 2)).toBe("😀😀");
    expect(text(2).safeParse("😀😀").success).toBe(true);
    expect(text(2).safeParse("😀😀😀").success).toBe(false);
    expect(text(3, 1).safeParse("").success).toBe(false);
  });
});

describe("shops", () => {
  it.each([
    ["  My-Store ", "my-store.myshopify.com"],
    ["https://my-store.myshopify.com/admin/apps?x=1", "my-store.myshopify.com"],
    ["my-store.myshopify.com/products", "my-store.myshopify.com"],
    ["-store", null],
    ["store.example.com", null],
    ["a".repeat(62), null],
    ["", null],
  ])("normaliseShopDomain(%j) = %s", (input, expected) => {
    expect(normaliseShopDomain(input)).toBe(expected);
  });

  it("recognises admin tokens", () => {
    expect(looksLikeShopToken("shpat_0123456789abcdef")).toBe(true);
    expect(looksLikeShopToken("shpat_0123456789abcde")).toBe(false);
    expect(looksLikeShopToken("sk_live_0123456789abcdef")).toBe(false);
  });
});

describe("learning helpers", () => {
  it.each([
    ["ferolt-quiz:123e4567-e89b-12d3-a456-426614174000", { kind: "quiz", id: "123e4567-e89b-12d3-a456-426614174000" }],
    ["ferolt-batch:123E4567-E89B-12D3-A456-426614174000", { kind: "batch", id: "123E4567-E89B-12D3-A456-426614174000" }],
    ["ferolt-exam:123e4567-e89b-12d3-a456-426614174000", null],
    ["ferolt-deck:123e4567", null],
  ])("parseEduRef(%s)", (input, expected) => {
    expect(parseEduRef(input)).toEqual(expected);
  });

  it.each([
    ["Q1. Units", "1. Units"],
    ["q.2 Units", "2 Units"],
    ["Question #3: Units", "3: Units"],
    ["qu-4) Units", "4) Units"],
    ["Quality of units", "Quality of units"],
    ["Q: no number", "Q: no number"],
  ])("cleanRubricLabel(%s) = %s", (input, expected) => {
    expect(cleanRubricLabel(input)).toBe(expected);
  });

  it("scores deduction rubrics from full marks and credit rubrics from zero", () => {
    const deduction = [{ kind: "deduction", points: -2 }];
    expect(rubricScore(10, deduction)).toBe(10);
    expect(rubricScore(10, deduction, [-2])).toBe(8);
    expect(rubricScore(10, [{ kind: "credit", points: 3 }])).toBe(0);
    expect(rubricScore(10, [{ kind: "credit", points: 3 }], [], [{ points: 3 }, 0.333])).toBe(3.33);
    expect(rubricScore(10, deduction, [-20])).toBe(0);
    expect(rubricScore(10, deduction, [], [50])).toBe(10);
  });
});

describe("organisation roles", () => {
  it("gives admins everything but billing, and owners usage", () => {
    expect(ROLE_PERMISSIONS.admin).not.toContain("billing.manage");
    expect(ROLE_PERMISSIONS.owner).toContain("billing.manage");
    expect(ROLE_PERMISSIONS.teacher).toContain("edu.insights");
    expect(ROLE_PERMISSIONS.teacher).not.toContain("edu.submit");
    expect(ROLE_PERMISSIONS.billing_admin).toContain("usage.read");
    expect(ROLE_PERMISSIONS.guardian).toEqual(["knowledge.ask", "edu.guardian.view"]);
  });

  it("knows which agent runs are live", () => {
    expect(["queued", "waking", "running", "needs_input", "ok", undefined].map(isAgentRunActive)).toEqual([true, true, true, true, false, false]);
  });
});

describe("account event bodies", () => {
  it("keeps extra fields where the service adds them and drops bodies that do not fit", () => {
    expect(parseEventBody("swarm.event", { sessionId: "s", event: { type: "subagent.start", member_id: "m" } })).toEqual({
      sessionId: "s",
      event: { type: "subagent.start", member_id: "m" },
    });
    expect(parseEventBody("node_approval", { pending: 1001 })).toBeNull();
    expect(parseEventBody("session.steered", { sessionId: "s", runId: "r", text: "" })).toBeNull();
    expect(isAccountEventKind("session.deleted")).toBe(true);
    expect(isAccountEventKind("toString")).toBe(false);
  });
});
