import { describe, expect, it } from "vitest";
import type { PaymentRecord } from "./pending/logic";
import { expiryDate, isAmbiguousAmount, paymentMatchesFilter, parseAmountInput, readHistoryFilter, refundAction, splitPayments } from "./logic";

const NOW = Date.parse("2026-12-15T10:00:00Z");
const pay = (over: Partial<PaymentRecord>): PaymentRecord => ({ id: "p", status: "succeeded", amountMinor: 2000, currency: "USD", ...over });

describe("reading a typed refund amount", () => {
  it.each([
    ["$12.50", "USD", undefined, 1250],
    ["12.5", "USD", undefined, 1250],
    ["  US$ 1,234.56 ", "USD", undefined, 123456],
    ["20", "USD", undefined, 2000],
    [".75", "USD", undefined, 75],
    ["500", "JPY", undefined, 500],
    ["12,50", "EUR", "de", 1250],
    ["1.234,56 €", "EUR", "de", 123456],
    ["12,5", "EUR", "fr", 1250],
    ["1\u202f234,56", "EUR", "fr", 123456],
    ["12.345", "USD", undefined, null],
    ["12.5", "JPY", undefined, null],
    ["12.500", "EUR", "de", 1250000],
    ["abc", "USD", undefined, null],
    ["", "USD", undefined, null],
    ["12-50", "USD", undefined, null],
    // A group separator takes exactly three digits after it.
    ["12.50", "EUR", "de", null],
    ["12,50", "USD", undefined, null],
    ["1,23,456", "USD", undefined, null],
    ["1,2345", "USD", undefined, null],
    ["1,234,567.8", "USD", undefined, 123456780],
  ] as const)("%j in %s (%s) is %s", (text, currency, locale, minor) => {
    expect(parseAmountInput(text, currency, locale)).toBe(minor);
  });

  it.each([
    ["12.50", "de", true],
    ["12,50", undefined, true],
    ["12,5", undefined, true],
    ["12 50", undefined, false],
    ["abc", undefined, false],
    ["12,50", "de", false],
  ] as const)("%j (%s) could be read two ways: %s", (text, locale, ambiguous) => {
    expect(isAmbiguousAmount(text, locale)).toBe(ambiguous);
  });
});

describe("the history", () => {
  it("shows a proposed payment past its expiry as expired, among what didn't go through", () => {
    const stale = pay({ id: "stale", status: "proposed", expiresAt: "2026-12-15T09:59:59Z" });
    const waiting = pay({ id: "waiting", status: "proposed", expiresAt: "2026-12-15T10:05:00Z" });
    expect(paymentMatchesFilter(stale, "unpaid", NOW)).toBe(true);
    expect(paymentMatchesFilter(stale, "paid", NOW)).toBe(false);
    const { waiting: w, past } = splitPayments([stale, waiting], NOW);
    expect([w.map((p) => p.id), past.map((p) => p.id)]).toEqual([["waiting"], ["stale"]]);
  });

  it("keeps only a known filter", () => {
    const store = (v: string | null) => ({ getItem: () => v });
    expect([readHistoryFilter(store("paid")), readHistoryFilter(store("nonsense")), readHistoryFilter(null)]).toEqual(["paid", "all", "all"]);
  });

  it.each([
    [{ status: "succeeded", refundable: true }, "refund"],
    [{ status: "partially_refunded", refundable: true }, "refund"],
    [{ status: "succeeded", refundable: false, route: "merchant_api" }, "merchant"],
    [{ status: "succeeded", refundable: false, route: null }, null],
    [{ status: "refunded", refundable: true }, null],
  ] as const)("refund action of %j is %s", (over, action) => {
    expect(refundAction(pay(over))).toBe(action);
  });

  it("writes a card's expiry as two-digit month and year", () => {
    expect([expiryDate(3, 2027), expiryDate(11, 2030), expiryDate(null, 2030)]).toEqual(["03/27", "11/30", null]);
  });
});

describe("adding a passkey where none can be made", () => {
  it("says where one can: other browsers in a browser, the browser or phone in the desktop program", async () => {
    const { registerPasskey, PasskeyError } = await import("../../core/passkeys");
    const { setHost } = await import("../../core/host/current");
    const none = { supported: () => false, register: async () => null, authenticate: async () => null };
    const client = {} as Parameters<typeof registerPasskey>[0];
    for (const [kind, key] of [["web", "unsupported"], ["desktop", "unsupportedApp"]] as const) {
      setHost({ kind } as Parameters<typeof setHost>[0]);
      const err = await registerPasskey(client, (k) => k, false, none).catch((e: unknown) => e);
      expect(err).toBeInstanceOf(PasskeyError);
      expect((err as Error).message).toBe(key);
    }
  });
});
