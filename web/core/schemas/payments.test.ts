import { describe, expect, it } from "vitest";
import {
  flightSummary,
  formatMinor,
  isAwaitingApproval,
  isPaymentsTestMode,
  merchantApiParams,
  minorToDecimal,
  paymentMethodLabel,
  paymentStatusText,
  toMinorUnits,
  upsertByUpdatedAt,
  verifiedByText,
  type Payment,
} from "./payments";

describe("money in minor units", () => {
  it.each([
    ["12.50", "usd", 1250],
    ["12.500", "USD", 1250],
    [12.5, "USD", 1250],
    ["1000", "JPY", 1000],
    ["1000.0", "jpy", 1000],
    [0.1, "KWD", 100],
    ["1.234", "BHD", 1234],
    ["0", "EUR", 0],
    ["999999999999.99", "USD", 99999999999999],
  ])("toMinorUnits(%j, %s) = %d", (amount, cur, minor) => {
    expect(toMinorUnits(amount, cur)).toBe(minor);
  });

  it.each([
    [12.505, "USD", "USD allows at most 2 decimals"],
    ["12.505", "usd", "USD allows at most 2 decimals"],
    ["1.5", "JPY", "JPY allows at most 0 decimals"],
    ["1.2345", "KWD", "KWD allows at most 3 decimals"],
    [0.1 + 0.2, "USD", "USD allows at most 2 decimals"],
    ["1,000", "USD", "Invalid amount: 1,000"],
    ["-5", "USD", "Invalid amount: -5"],
    ["1e3", "USD", "Invalid amount: 1e3"],
    ["1234567890123", "USD", "Invalid amount: 1234567890123"],
    [Number.NaN, "USD", "Invalid amount: NaN"],
    [1e21, "USD", "Invalid amount: 1e+21"],
    ["", "USD", "Invalid amount: "],
  ])("toMinorUnits(%j, %s) fails: %s", (amount, cur, message) => {
    expect(() => toMinorUnits(amount, cur)).toThrow(message);
  });

  it.each([
    [1250, "USD", "12.50"],
    [5, "USD", "0.05"],
    [-5, "USD", "-0.05"],
    [1000, "JPY", "1000"],
    [-1000, "JPY", "-1000"],
    [100, "KWD", "0.100"],
    [0, "EUR", "0.00"],
  ])("minorToDecimal(%d, %s) = %s", (minor, cur, text) => {
    expect(minorToDecimal(minor, cur)).toBe(text);
  });

  it("formats with exactly the currency's decimals and falls back for unknown codes", () => {
    expect(formatMinor(123456, "USD")).toBe("US$1,234.56");
    expect(formatMinor(1000, "JPY", "en-US")).toBe("¥1,000");
    expect(formatMinor(1500, "KWD", "en-US")).toBe("KWD\u00a01.500");
    expect(formatMinor(1250, "ZZZZ")).toBe("12.50 ZZZZ");
  });
});

describe("payment texts", () => {
  const base: Payment = { id: "p1", status: "proposed", amountMinor: 4200, currency: "CAD", merchant: { name: "Air Co" } };

  it.each([
    [{}, "Waiting for your approval"],
    [{ status: "processing" }, "Processing…"],
    [{ status: "requires_action" }, "Confirm with your bank"],
    [{ status: "authorized", route: "merchant_api" }, "Approved — waiting for the merchant"],
    [{ status: "authorized" }, "Approved — completing purchase"],
    [{ status: "succeeded", route: "network_token" }, "Paid $42.00 at Air Co"],
    [{ status: "succeeded", amountCapturedMinor: 4000 }, "Paid $40.00"],
    [{ status: "partially_refunded", amountRefundedMinor: 1000 }, "Refunded $10.00"],
    [{ status: "refunded" }, "Refunded"],
    [{ status: "canceled" }, "Canceled — not charged"],
    [{ status: "failed", failureReason: "card declined" }, "Failed: card declined"],
    [{ status: "failed" }, "Payment failed"],
  ])("%j → %s", (patch, text) => {
    expect(paymentStatusText({ ...base, ...patch })).toBe(text);
  });

  it("labels methods and verifiers", () => {
    expect(paymentMethodLabel(null)).toBe("No payment method");
    expect(paymentMethodLabel({ brand: "visa", last4: "4242" })).toBe("Visa ••4242");
    expect(paymentMethodLabel({ last4: "1111", wallet: "apple_pay" })).toBe("Card ••1111 (Apple Pay)");
    expect(paymentMethodLabel({ brand: "mastercard", last4: "0005", wallet: "link" })).toBe("Mastercard ••0005 (Link)");
    expect(verifiedByText({ ...base, verifiedBy: "ambrel" })).toBe("Reported by Quarn");
    expect(verifiedByText({ ...base, verifiedBy: "duffel" })).toBe("Verified with Duffel");
    expect(verifiedByText({ ...base, verifiedBy: "stripe" })).toBe("Confirmed by Stripe");
    expect(verifiedByText(base)).toBeNull();
  });

  it("waits for approval only until the request expires", () => {
    const now = Date.parse("2026-01-01T12:00:00Z");
    expect(isAwaitingApproval({ ...base, expiresAt: "2026-01-01T12:05:00Z" }, now)).toBe(true);
    expect(isAwaitingApproval({ ...base, expiresAt: "2026-01-01T11:59:00Z" }, now)).toBe(false);
    expect(isAwaitingApproval({ ...base, status: "authorized", expiresAt: "2026-01-01T12:05:00Z" }, now)).toBe(false);
    expect(isAwaitingApproval(base, now)).toBe(false);
  });

  it("reads merchant API parameters and test mode", () => {
    expect(merchantApiParams({ ...base, routes: [{ kind: "network_token" }, { kind: "merchant_api", params: { offer: "o1" } }] })).toEqual({ offer: "o1" });
    expect(merchantApiParams(base)).toBeNull();
    expect(isPaymentsTestMode({ testMode: false, processor: "fake" })).toBe(false);
    expect(isPaymentsTestMode({ processor: "fake" })).toBe(true);
    expect(isPaymentsTestMode({ processor: "stripe", publishableKey: "pk_test_abc" })).toBe(true);
    expect(isPaymentsTestMode({ processor: "stripe", publishableKey: "pk_live_abc" })).toBe(false);
  });

  it("summarises a flight offer", () => {
    const offer = {
      slices: [
        {
          origin: { iata_code: "YYZ" },
          destination: { iata_code: "LIS" },
          segments: [
            { destination: { iata_code: "BOS" }, marketing_carrier: { iata_code: "AC" }, marketing_carrier_flight_number: "100", departing_at: "2026-03-01T08:30:00" },
            { destination: { iata_code: "LIS" }, marketing_carrier: { iata_code: "TP" }, marketing_carrier_flight_number: "218", departing_at: "2026-03-01T19:00:00" },
          ],
        },
      ],
    };
    expect(flightSummary(offer)).toBe("YYZ → LIS via BOS · AC100, TP218 · 2026-03-01 08:30");
  });

  it("keeps the newer record", () => {
    const a = { id: "a", updatedAt: "2026-01-02T00:00:00Z", v: 2 };
    const list = [a, { id: "b", updatedAt: "2026-01-01T00:00:00Z", v: 1 }];
    expect(upsertByUpdatedAt(list, { id: "c", updatedAt: "2026-01-03T00:00:00Z", v: 1 }).map((p) => p.id)).toEqual(["c", "a", "b"]);
    expect(upsertByUpdatedAt(list, { id: "a", updatedAt: "2026-01-01T00:00:00Z", v: 1 })[0]).toBe(a);
    expect(upsertByUpdatedAt(list, { id: "a", updatedAt: "2026-01-03T00:00:00Z", v: 3 })[0]?.v).toBe(3);
  });
});
