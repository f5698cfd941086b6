// Payments the agent asks the user to approve, the saved cards they may use, and refunds.
// A payment is proposed (by the control action "payment-propose", standing in for the agent),
// lives until `expiresAt`, and is approved only with a passkey assertion whose challenge was
// issued for exactly that payment: its id, amount, currency, route, card, time and any limit
// raise. A payment marked `bank` then needs the bank's confirmation ("requires_action"): with
// no processor here, the app's test sheet answers it through `sync` {fake3ds}. An approved
// payment settles to "succeeded" after `settleMs`. Every change reaches the owner's sockets as a
// "payment" event; card changes as "payment_method".

import { auditFor } from "../audit/index";
import { HttpError, invalid, notFound } from "../http";
import { hubFor } from "../live/hub";
import { id, type State, type User } from "../state";
import { assertionOptions, checkAssertion } from "./passkeys";
import { accountSettings } from "./reauth";
import { deferToGeneric } from "./defer";
import { nonEmpty, route, text, type Route } from "./types";

const LIVE = new Set(["proposed", "requires_action"]);
const APPROVAL_CLOCK_SLACK_MS = 5 * 60_000;

export interface StoredPayment {
  userId: string;
  id: string;
  sessionId: string | null;
  createdAt: string;
  updatedAt: string;
  expiresAt: string;
  status: string;
  merchant: { name: string; domain: string };
  purpose: string;
  newMerchant: boolean;
  items: { name: string; quantity: number; unitAmountMinor: number | null }[];
  amountMinor: number;
  amountCapturedMinor: number;
  amountRefundedMinor: number;
  currency: string;
  routes: { kind: string; available: boolean; reason?: string | null; label?: string; params?: Record<string, unknown> | null }[];
  preferredRoute: string | null;
  route: string | null;
  method: { brand: string; last4: string; wallet: string | null } | null;
  overLimit?: Record<string, unknown> | null;
  cap?: Record<string, unknown> | null;
  nextAction?: { clientSecret?: string; hashedValue?: string } | null;
  reference?: string | null;
  receiptUrl?: string | null;
  verifiedBy?: string | null;
  failureReason?: string | null;
  refundable: boolean;
  approvedBy?: string | null;
  /** Whether the bank asks to confirm the payment after approval. */
  bank: boolean;
}

export interface PaymentMethod {
  id: string;
  brand: string;
  last4: string;
  wallet: string | null;
  expMonth: number;
  expYear: number;
  createdAt: string;
  isDefault: boolean;
}

export interface PaymentsStore {
  payments: Map<string, StoredPayment>;
  methods: Map<string, PaymentMethod[]>;
  setupIntents: Map<string, string>;
  /** How long an approved payment takes to settle. */
  settleMs: number;
}

const stores = new WeakMap<State, PaymentsStore>();
export function paymentsFor(state: State): PaymentsStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = { payments: new Map(), methods: new Map(), setupIntents: new Map(), settleMs: 800 }));
  return s;
}

const iso = (ms: number) => new Date(ms).toISOString();
const publicPayment = ({ userId: _u, bank: _b, ...rest }: StoredPayment) => rest;
const methodsOf = (state: State, userId: string) => {
  const store = paymentsFor(state);
  let list = store.methods.get(userId);
  if (!list) store.methods.set(userId, (list = []));
  return list;
};
const isLive = (state: State, p: StoredPayment) => LIVE.has(p.status) && Date.parse(p.expiresAt) > state.now();

function save(state: State, p: StoredPayment, changes: Partial<StoredPayment>): StoredPayment {
  const before = p.status;
  Object.assign(p, changes, { updatedAt: iso(state.now()) });
  if (p.status !== before) auditFor(state).record(p.userId, `payment.${p.status}`, { target: p.merchant.name, meta: { paymentId: p.id } });
  hubFor(state).sockets.publishTo(p.userId, "payment", publicPayment(p));
  return p;
}

function own(state: State, user: User, paymentId: string): StoredPayment {
  const p = paymentsFor(state).payments.get(paymentId);
  if (!p || p.userId !== user.id) throw notFound("No such payment");
  return p;
}

function settleLater(state: State, p: StoredPayment): void {
  setTimeout(() => {
    if (p.status !== "authorized" && p.status !== "processing") return;
    save(state, p, {
      status: "succeeded",
      amountCapturedMinor: p.amountMinor,
      reference: p.reference ?? `Q-${p.id.slice(-6).toUpperCase()}`,
      receiptUrl: `https://${p.merchant.domain}/receipts/${p.id}`,
      verifiedBy: p.route === "merchant_api" ? "duffel" : "stripe",
      refundable: p.route === "network_token",
    });
  }, paymentsFor(state).settleMs).unref?.();
}

/** What a payment assertion approves, exactly. */
function binding(p: StoredPayment, body: Record<string, unknown>): string {
  return JSON.stringify([p.id, p.amountMinor, p.currency, p.merchant.domain, body.route ?? null, body.paymentMethodId ?? null, body.ts ?? null, body.raise ?? null]);
}

const BRANDS: [RegExp, string][] = [
  [/^4/, "visa"],
  [/^5[1-5]/, "mastercard"],
  [/^3[47]/, "amex"],
  [/^6/, "discover"],
];

function addMethod(state: State, userId: string, card: Record<string, unknown>): PaymentMethod {
  const number = String(card.number ?? "4242424242424242").replace(/\D/g, "");
  if (number.length < 12) throw invalid(["fakeCard.number"], "Your card number is incomplete.");
  const list = methodsOf(state, userId);
  const method: PaymentMethod = {
    id: id("pm_"),
    brand: text(card.brand) ? card.brand : (BRANDS.find(([re]) => re.test(number))?.[1] ?? "card"),
    last4: number.slice(-4),
    wallet: text(card.wallet) ? card.wallet : null,
    expMonth: typeof card.expMonth === "number" ? card.expMonth : 12,
    expYear: typeof card.expYear === "number" ? card.expYear : new Date(state.now()).getUTCFullYear() + 3,
    createdAt: iso(state.now()),
    isDefault: list.length === 0,
  };
  list.push(method);
  hubFor(state).sockets.publishTo(userId, "payment_method", { id: method.id });
  return method;
}

/** The control action "payment-propose": the agent asks to pay. */
export function proposePayment(state: State, body: Record<string, unknown>): StoredPayment {
  const email = nonEmpty(body.email) ? body.email : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound(`No account ${email}`);
  const now = state.now();
  const amountMinor = typeof body.amountMinor === "number" ? body.amountMinor : 4_200;
  const merchant = (body.merchant as StoredPayment["merchant"]) ?? { name: "Blue Bottle Coffee", domain: "bluebottlecoffee.com" };
  const routes = (body.routes as StoredPayment["routes"]) ?? [{ kind: "network_token", available: true }];
  const p: StoredPayment = {
    userId: user.id,
    id: nonEmpty(body.id) ? body.id : id("pay_"),
    sessionId: nonEmpty(body.sessionId) ? body.sessionId : null,
    createdAt: iso(now),
    updatedAt: iso(now),
    expiresAt: iso(now + 1000 * (typeof body.expiresInSec === "number" ? body.expiresInSec : 600)),
    status: text(body.status) ? body.status : "proposed",
    merchant,
    purpose: text(body.purpose) ? body.purpose : "Two bags of coffee beans",
    newMerchant: body.newMerchant === true,
    items: (body.items as StoredPayment["items"]) ?? (amountMinor % 2 === 0 ? [{ name: "Coffee beans, 340 g", quantity: 2, unitAmountMinor: amountMinor / 2 }] : [{ name: "Coffee beans, 340 g", quantity: 1, unitAmountMinor: amountMinor }]),
    amountMinor,
    amountCapturedMinor: 0,
    amountRefundedMinor: 0,
    currency: text(body.currency) ? body.currency : "USD",
    routes,
    preferredRoute: text(body.preferredRoute) ? body.preferredRoute : (routes.find((r) => r.available)?.kind ?? null),
    route: null,
    method: null,
    overLimit: (body.overLimit as Record<string, unknown>) ?? null,
    cap: (body.cap as Record<string, unknown>) ?? null,
    refundable: false,
    bank: body.bank === true,
  };
  paymentsFor(state).payments.set(p.id, p);
  // `fields` sets anything else as it is (a settled history entry, say).
  return save(state, p, { ...(body.fields as Partial<StoredPayment>) });
}

export function paymentsControlAction(state: State, action: string, body: Record<string, unknown> | null): unknown {
  const b = body ?? {};
  switch (action) {
    case "payment-propose":
      return publicPayment(proposePayment(state, b));
    case "payment-update": {
      const p = paymentsFor(state).payments.get(String(b.id ?? ""));
      if (!p) throw notFound("No such payment");
      const { id: _id, ...changes } = b;
      return publicPayment(save(state, p, changes as Partial<StoredPayment>));
    }
    case "payment-card": {
      const user = state.userByEmail(nonEmpty(b.email) ? b.email : "ada@example.com");
      if (!user) throw notFound("No such account");
      return addMethod(state, user.id, b);
    }
    case "payment-settings":
      if (typeof b.settleMs === "number") paymentsFor(state).settleMs = b.settleMs;
      return { settleMs: paymentsFor(state).settleMs };
    default:
      return undefined;
  }
}


const paymentRoutesOwn: Route[] = [
  route("api", "GET", "/v1/payments", true, (ctx, { state }, who) => {
    const limit = Math.min(100, Math.max(1, Number(ctx.url.searchParams.get("limit") ?? 100) || 100));
    const status = ctx.url.searchParams.get("status");
    const list = [...paymentsFor(state).payments.values()]
      .filter((p) => p.userId === who!.user.id && (!status || p.status === status))
      .sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt))
      .slice(0, limit);
    return { json: { payments: list.map(publicPayment) } };
  }),

  route("api", "GET", "/v1/payments/:id", true, (ctx, { state }, who) => ({ json: publicPayment(own(state, who!.user, ctx.params.id!)) })),

  route("api", "POST", "/v1/passkeys/assert/options", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const p = own(state, who!.user, String(body.paymentId ?? ""));
    if (p.status !== "proposed" || !isLive(state, p)) throw new HttpError(409, "expired", "This payment can no longer be approved.");
    if (![...state.passkeys.values()].some((k) => k.userId === who!.user.id)) throw new HttpError(409, "conflict", "Add a passkey first to approve payments in this browser.");
    return { json: await assertionOptions(state, who!.user.id, "payment", binding(p, body)) };
  }),

  route("api", "POST", "/v1/payments/:id/approve", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const p = own(state, who!.user, ctx.params.id!);
    if (p.status !== "proposed" || !isLive(state, p)) throw new HttpError(409, "expired", "This payment can no longer be approved.");
    const chosen = p.routes.find((r) => r.kind === body.route && r.available);
    if (!chosen) throw new HttpError(400, "no_route", "Choose how to pay first.");
    const method = chosen.kind === "network_token" ? methodsOf(state, who!.user.id).find((m) => m.id === body.paymentMethodId) : undefined;
    if (chosen.kind === "network_token" && !method) throw new HttpError(400, "no_method", "Add a card first.");
    if (typeof body.ts !== "number" || Math.abs(body.ts * 1000 - state.now()) > APPROVAL_CLOCK_SLACK_MS) throw new HttpError(400, "invalid", "The approval's time is off. Check this device's clock.");
    if (p.overLimit && !body.raise) throw new HttpError(402, "over_cap", "This payment is above your spending limits.", { overLimit: p.overLimit });
    const checked = await checkAssertion(state, who!.user.id, body.proof, "payment", binding(p, body));
    if (checked === "unknown_passkey") throw new HttpError(409, "conflict", "This passkey is no longer on your account. Add a passkey first.");
    if (checked !== "ok") throw new HttpError(403, "forbidden", "We couldn’t verify your passkey. Please try again.");
    if (body.raise && typeof body.raise === "object") {
      const settings = accountSettings(state, who!.user.id);
      const raise = body.raise as Record<string, unknown>;
      if (typeof raise.perPurchaseMinor === "number") settings.spendCapPerTxn = raise.perPurchaseMinor;
      if (typeof raise.monthlyMinor === "number") settings.spendCapMonthly = raise.monthlyMinor;
    }
    const changes: Partial<StoredPayment> = {
      route: chosen.kind,
      method: method ? { brand: method.brand, last4: method.last4, wallet: method.wallet } : null,
      overLimit: null,
    };
    if (p.bank) {
      save(state, p, { ...changes, status: "requires_action", nextAction: { clientSecret: `${p.id}_secret_fake` } });
    } else {
      save(state, p, { ...changes, status: "authorized" });
      settleLater(state, p);
    }
    return { json: publicPayment(p) };
  }),

  route("api", "POST", "/v1/payments/:id/sync", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const p = own(state, who!.user, ctx.params.id!);
    if (p.status === "requires_action" && body.fake3ds === "complete") {
      save(state, p, { status: "processing", nextAction: null });
      settleLater(state, p);
    } else if (p.status === "requires_action" && body.fake3ds === "fail") {
      save(state, p, { status: "failed", nextAction: null, failureReason: "Your bank didn’t confirm the payment." });
    }
    return { json: publicPayment(p) };
  }),

  route("api", "POST", "/v1/payments/:id/decline", true, (ctx, { state }, who) => {
    const p = own(state, who!.user, ctx.params.id!);
    if (!LIVE.has(p.status)) throw new HttpError(409, "conflict", "This payment can no longer be declined.");
    return { json: publicPayment(save(state, p, { status: "declined", nextAction: null })) };
  }),

  route("api", "POST", "/v1/payments/:id/cancel", true, (ctx, { state }, who) => {
    const p = own(state, who!.user, ctx.params.id!);
    if (p.status !== "authorized" && p.status !== "processing") throw new HttpError(409, "conflict", "This payment can no longer be canceled.");
    return { json: publicPayment(save(state, p, { status: "canceled" })) };
  }),

  route("api", "POST", "/v1/payments/:id/refund", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const p = own(state, who!.user, ctx.params.id!);
    if (!p.refundable || (p.status !== "succeeded" && p.status !== "partially_refunded")) throw new HttpError(409, "conflict", "This payment can’t be refunded here.");
    const left = p.amountCapturedMinor - p.amountRefundedMinor;
    const amount = body.amountMinor === undefined ? left : body.amountMinor;
    if (typeof amount !== "number" || !Number.isInteger(amount) || amount <= 0 || amount > left) throw invalid(["amountMinor"], "amountMinor: more than what is left to refund");
    const refunded = p.amountRefundedMinor + amount;
    return { json: publicPayment(save(state, p, { amountRefundedMinor: refunded, status: refunded >= p.amountCapturedMinor ? "refunded" : "partially_refunded" })) };
  }),

  route("api", "GET", "/v1/payment-methods", true, (_ctx, { state }, who) => ({ json: { methods: methodsOf(state, who!.user.id) } })),

  route("api", "POST", "/v1/payment-methods/setup", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const setupIntentId = id("seti_");
    paymentsFor(state).setupIntents.set(setupIntentId, who!.user.id);
    // No phone sheet here: a "mobile" set-up gets no ephemeral key.
    return { json: { clientSecret: `${setupIntentId}_secret_fake`, setupIntentId, customerId: `cus_${who!.user.id}`, surface: body.surface === "mobile" ? "mobile" : "web" } };
  }),

  route("api", "POST", "/v1/payment-methods/sync", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const intents = paymentsFor(state).setupIntents;
    if (!text(body.setupIntentId) || intents.get(body.setupIntentId) !== who!.user.id) throw notFound("No such card set-up");
    intents.delete(body.setupIntentId);
    const method = addMethod(state, who!.user.id, (body.fakeCard as Record<string, unknown>) ?? {});
    return { json: { method, methods: methodsOf(state, who!.user.id) } };
  }),

  route("api", "POST", "/v1/payment-methods/:id/default", true, (ctx, { state }, who) => {
    const list = methodsOf(state, who!.user.id);
    if (!list.some((m) => m.id === ctx.params.id)) throw notFound("No such card");
    for (const m of list) m.isDefault = m.id === ctx.params.id;
    return { json: { methods: list } };
  }),

  route("api", "DELETE", "/v1/payment-methods/:id", true, (ctx, { state }, who) => {
    const list = methodsOf(state, who!.user.id);
    const at = list.findIndex((m) => m.id === ctx.params.id);
    if (at < 0) throw notFound("No such card");
    const [gone] = list.splice(at, 1);
    if (gone!.isDefault && list[0]) list[0].isDefault = true;
    return { json: { ok: true } };
  }),
];

// With the generic store on, tests of the client script these answers themselves.
export const paymentRoutes: Route[] = paymentRoutesOwn.map(deferToGeneric);
