import { describe, expect, it } from "vitest";
import { availableRoutes, paymentDisplayStatus, paymentRouteKind, placePayments, sessionPayments, type PaymentRecord } from "./logic";
import { PAYMENT_ITEMS_MAX, toPaymentRecord } from "../../../core/schemas/payment-record";

describe("payments as they enter from the service and the live socket", () => {
  const base = { id: "pay_1", sessionId: "s1", status: "proposed", expiresAt: "2030-01-01T00:00:00Z" };
  it.each([
    ["a route list holding null and a number (the one that replaced the chat with the error screen)", { routes: [null, 5, { kind: {} }, { kind: "network_token" }] }, { routes: [{ kind: "network_token" }] }],
    ["routes, items and merchant of the wrong types", { routes: "x", items: { length: 3 }, merchant: 5, cap: [], method: "card", currency: {} }, {}],
    ["an over-limit of an unknown kind", { overLimit: { kind: "constructor", raiseTo: 5 } }, {}],
    ["route availability that is not a flag", { routes: [{ kind: "merchant_api", available: "yes" }] }, { routes: [{ kind: "merchant_api" }] }],
  ])("%s", (_, odd, kept) => {
    const p = toPaymentRecord({ ...base, ...odd }) as PaymentRecord;
    expect(p).toMatchObject({ ...base, ...kept });
    expect(() => [availableRoutes(p), paymentRouteKind(p), paymentDisplayStatus(p, 0), placePayments([], sessionPayments([p], "s1"))]).not.toThrow();
  });

  it("keeps its first items, passes fields it does not read, and refuses a record without an id", () => {
    const p = toPaymentRecord({ ...base, items: Array.from({ length: 5_000 }, (_, i) => ({ name: `i${i}`, quantity: i })), receipt_extra: 1 });
    expect(p?.items).toHaveLength(PAYMENT_ITEMS_MAX);
    expect(p?.receipt_extra).toBe(1);
    for (const v of [null, 5, [], { status: "proposed" }, { id: {} }, { id: "" }]) expect(toPaymentRecord(v)).toBeNull();
    expect(toPaymentRecord(JSON.parse('{"id": "p", "__proto__": {"status": "proposed"}}'))?.status).toBe("");
  });
});
