import { describe, expect, it } from "vitest";
import { mergeInstance, rewriteProductNameIn } from "./instance";

describe("the product's name in the service's texts", () => {
  it.each([
    ["Your Ambrel account is locked.", "Your Quarn AI account is locked."],
    ["Upgrade your Ambrel plan", "Upgrade your Quarn AI plan"],
    ["Ambrel team members", "Quarn AI team members"],
    ["Ambrel could not reach the site.", "Quarn could not reach the site."],
    ["Ambrel’ servers", "Quarn’s servers"],
    ["Ambrel's servers", "Quarn's servers"],
    ["AmbrelCloud and Ambrels stay", "AmbrelCloud and Ambrels stay"],
    ["Ask Ambrel, then Ambrel plans", "Ask Quarn, then Quarn AI plans"],
    ["Ambrel desktop", "Quarn desktop"],
    ["nothing to change", "nothing to change"],
  ])("%s", (text, shown) => {
    expect(rewriteProductNameIn(text)).toBe(shown);
  });
});

describe("a presence frame of kind instance", () => {
  const record = { status: "asleep", wokeAt: "2026-12-01T10:00:00Z", lastActiveAt: "2026-12-01T11:00:00Z", queue: { position: 2, etaSec: 30 } };

  it("keeps what the frame does not carry", () => {
    expect(mergeInstance(record, { status: "running" })).toEqual({ ...record, status: "running" });
  });

  it("keeps the same object when nothing changed, and ignores frames without a status", () => {
    expect(mergeInstance(record, { status: "asleep" })).toBe(record);
    expect(mergeInstance(record, { foo: 1 })).toBe(record);
    expect(mergeInstance(record, null)).toBe(record);
    expect(mergeInstance(null, { status: "waking" })).toEqual({ status: "waking" });
  });
});
