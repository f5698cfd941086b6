import { describe, expect, it } from "vitest";
import { SettingsPatchSchema, SettingsSchema } from "./settings";

const base = {
  codingDefaultEngine: null,
  bestOfTwo: false,
  keepAwakeUntil: null,
  reviewMode: "smart",
  spendCapPerTxn: 5000,
  spendCapMonthly: 20000,
  currency: "CAD",
  paymentRoutes: ["merchant_api", "network_token", "merchant_account"],
  timeZone: "America/Toronto",
};

describe("settings", () => {
  it("reads an answer and fills what the service left out", () => {
    const s = SettingsSchema.parse(base);
    expect(s.compactionLimit).toBe(250_000);
    expect(s.onboarding).toEqual({ seenAt: null, interests: [] });
    expect(s.notify.on).toBe(true);
    expect(s.autoAllow.actions.payments).toBe(false);
  });

  it.each([
    ["always", "manual"],
    ["actions", "manual"],
    ["never", "auto"],
    ["auto", "auto"],
  ])("reads the review mode %s as %s", (old, mode) => {
    expect(SettingsSchema.parse({ ...base, reviewMode: old }).reviewMode).toBe(mode);
  });

  it.each([
    ["a repeated payment route", { paymentRoutes: ["merchant_api", "merchant_api", "network_token"] }],
    ["a missing payment route", { paymentRoutes: ["merchant_api", "network_token"] }],
    ["an unknown time zone", { timeZone: "Mars/Olympus" }],
    ["a negative cap", { spendCapPerTxn: -1 }],
    ["a long currency", { currency: "CADX" }],
    ["a small compaction limit", { compactionLimit: 99_999 }],
    ["ten interests", { onboarding: { seenAt: null, interests: Array(10).fill("work") } }],
  ])("refuses %s", (_name, patch) => {
    expect(SettingsSchema.safeParse({ ...base, ...patch }).success).toBe(false);
  });

  it("never fills defaults into an update", () => {
    expect(SettingsPatchSchema.parse({ bestOfTwo: true })).toEqual({ bestOfTwo: true });
    expect(SettingsPatchSchema.parse({ reviewMode: "never" })).toEqual({ reviewMode: "auto" });
  });
});
