// The rules of payments that need no page: which are live and for how long, where each one shows
// in a chat, how one would be paid, and the approval itself — which never reaches the service
// without a fresh passkey assertion made for exactly that payment.

import { passkeyErrorKey } from "../../../core/passkeys";
import { isAwaitingApproval, type Payment } from "../../../core/schemas/payments";
import { AmbrelApiError } from "../../../core/client/errors";
import type { ChatMessage } from "../../../conversation";

export type PaymentRecord = Payment & {
  sessionId?: string | null;
  createdAt?: string | null;
  purpose?: string | null;
  newMerchant?: boolean;
  items?: { name?: string; quantity?: number; unitAmountMinor?: number | null }[];
  preferredRoute?: string | null;
  method?: { brand?: string | null; last4?: string | null; wallet?: string | null } | null;
  cap?: { amountMinor?: number; currency?: string; fxRate?: number | null } | null;
  overLimit?: OverLimit | null;
  nextAction?: { hashedValue?: string | null; clientSecret?: string | null } | null;
  reference?: string | null;
  receiptUrl?: string | null;
  refundable?: boolean;
  approvedBy?: string | null;
};

export interface OverLimit {
  kind: "per_purchase" | "monthly" | "both" | "currency";
  perPurchaseMinor?: number;
  monthlyMinor?: number;
  monthUsedMinor?: number;
  currency?: string;
  raiseTo?: { perPurchaseMinor?: number; monthlyMinor?: number } | null;
}

export interface SavedMethod {
  id: string;
  brand?: string | null;
  last4?: string | null;
  wallet?: string | null;
  expMonth?: number | null;
  expYear?: number | null;
  createdAt?: string | null;
  isDefault?: boolean;
}

/** "proposed" and "requires_action" are waiting for the user until they expire. */
export const isLive = (p: PaymentRecord, now: number): boolean => isAwaitingApproval(p, now);

/** The status shown: a waiting payment past its expiry shows as expired. */
export function paymentDisplayStatus(p: PaymentRecord, now: number): string {
  if ((p.status === "proposed" || p.status === "requires_action") && !isLive(p, now)) return "expired";
  return String(p.status);
}

/** Whole seconds left until the payment expires, at least 0. */
export function secondsLeft(p: PaymentRecord, now: number): number {
  const at = p.expiresAt ? Date.parse(p.expiresAt) : NaN;
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.floor((at - now) / 1000));
}

/** Minutes, ":" and two-digit seconds. */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

const time = (p: PaymentRecord) => (p.createdAt ? Date.parse(p.createdAt) : 0) || 0;

/** The chat's payments, oldest first. */
export function sessionPayments(payments: readonly PaymentRecord[], chat: string | null): PaymentRecord[] {
  if (!chat) return [];
  return payments.filter((p) => p.sessionId === chat).sort((a, b) => time(a) - time(b));
}

/** Live payments of chats other than the open one (and of no chat), soonest expiry first. */
export function otherSessionPayments(payments: readonly PaymentRecord[], chat: string | null, now: number): PaymentRecord[] {
  return payments
    .filter((p) => isLive(p, now) && (p.sessionId ?? null) !== chat)
    .sort((a, b) => Date.parse(a.expiresAt ?? "") - Date.parse(b.expiresAt ?? ""));
}

export const availableRoutes = (p: PaymentRecord) => (p.routes ?? []).filter((r) => r.available !== false);

/** The kind of the chosen route, else of the first available one, or null. */
export function paymentRouteKind(p: PaymentRecord): string | null {
  if (p.route) return p.route;
  return availableRoutes(p)[0]?.kind ?? null;
}

/** A card route pays with a saved card ("network_token"). */
export const isCardRoute = (kind: string | null | undefined) => kind === "network_token";

export function defaultPaymentMethodId(methods: readonly SavedMethod[], chosen: string | null | undefined): string | null {
  if (chosen && methods.some((m) => m.id === chosen)) return chosen;
  return (methods.find((m) => m.isDefault) ?? methods[0])?.id ?? null;
}

/** Not over the limit, or a raise is offered. */
export const canRaiseOverLimit = (p: PaymentRecord): boolean => !p.overLimit || Boolean(raiseToOf(p));

export function raiseToOf(p: PaymentRecord): { perPurchaseMinor?: number; monthlyMinor?: number } | null {
  const raise = p.overLimit?.raiseTo;
  if (!raise || p.overLimit?.kind === "currency") return null;
  return typeof raise.perPurchaseMinor === "number" || typeof raise.monthlyMinor === "number" ? raise : null;
}

/** The currency the spending limits are kept in; the payment's own when the service names none. */
export const limitCurrency = (p: PaymentRecord): string => p.overLimit?.currency ?? p.currency ?? "USD";

/** The amount a raise is named by: per purchase when that limit was exceeded or grows, else monthly. */
export function raisedLimitMinor(p: PaymentRecord, raise: { perPurchaseMinor?: number; monthlyMinor?: number }): number | undefined {
  const over = p.overLimit;
  const per = raise.perPurchaseMinor;
  const perExceeded = over?.kind === "per_purchase" || over?.kind === "both";
  const perGrows = per !== undefined && (typeof over?.perPurchaseMinor !== "number" || per > over.perPurchaseMinor);
  if (per !== undefined && (perExceeded || perGrows)) return per;
  return raise.monthlyMinor ?? per;
}

// ---- where payments show in a chat ----------------------------------------------------------

export interface Placement {
  /** Row id → the payments placed at that row, with the segment each follows (null: the row's end). */
  byRow: Map<string, { id: string; slot: number | null }[]>;
  /** Payments with no call at all: after the last row. */
  trailing: string[];
}

/**
 * Hands the chat's payments (oldest first) out to the "request_payment" calls of the assistant
 * rows in row and call order, one payment a call. Inside a row a payment follows the tools
 * segment holding its call; `segmentOf` gives that segment's index for a call id.
 */
export function placePayments(
  rows: readonly ChatMessage[],
  payments: readonly PaymentRecord[],
  segmentOf: (row: ChatMessage, callId: string) => number | null = () => null,
): Placement {
  const byRow = new Map<string, { id: string; slot: number | null }[]>();
  let next = 0;
  for (const row of rows) {
    if (row.role !== "assistant") continue;
    for (const call of row.tools) {
      if (call.name !== "request_payment" || next >= payments.length) continue;
      const list = byRow.get(row.id) ?? [];
      list.push({ id: payments[next++]!.id, slot: segmentOf(row, call.id) });
      byRow.set(row.id, list);
    }
  }
  return { byRow, trailing: payments.slice(next).map((p) => p.id) };
}

// ---- approving ------------------------------------------------------------------------------

export type ApprovalErrorCode = "expired" | "no_route" | "no_method" | "cancelled";

export class PaymentApprovalError extends Error {
  constructor(
    readonly code: ApprovalErrorCode,
    message: string,
  ) {
    super(message);
    this.name = "PaymentApprovalError";
  }
}

export interface ApproveChoice {
  route: string | null;
  paymentMethodId: string | null;
  raise?: { perPurchaseMinor?: number; monthlyMinor?: number } | null;
}

export interface ApproveDeps {
  now(): number;
  /** Opens "Add a card"; the new card's id, or null. */
  addCard(): Promise<string | null>;
  /**
   * Whether this browser holds a passkey for the account (false: set one up first); null when
   * the list could not be read, which proves nothing: the approval goes on and the service says.
   */
  hasPasskey(): boolean | null | Promise<boolean | null>;
  /** Opens the passkey sheet with a reason; whether one was created. */
  setUpPasskey(reason: "first" | "unknown"): Promise<boolean>;
  assertOptions(p: PaymentRecord, route: string, method: string | null, ts: number, raise: ApproveChoice["raise"]): Promise<unknown>;
  /** The browser's passkey assertion. */
  assert(options: unknown): Promise<unknown>;
  approve(p: PaymentRecord, body: { route: string; paymentMethodId: string | null; ts: number; proof: unknown; raise?: ApproveChoice["raise"] }): Promise<PaymentRecord>;
  /** Catalogue texts. */
  text(key: "expired" | "noRoute" | "noMethod" | ApprovalPasskeyKey): string;
}
type ApprovalPasskeyKey = "approveCancelled" | "approveFailed" | "passkeyExists" | "passkeyDomain" | "passkeyUnsupported";

/** A 409 whose message is about the passkey: the browser's passkey is no longer known. */
export const isUnknownPasskey = (err: unknown) => err instanceof AmbrelApiError && err.status === 409 && /passkey/i.test(err.message);

/**
 * One approval: a card first when the card route has none, a passkey for this browser first when
 * there is none, the checks, then a fresh assertion bound to this payment and the approval. When
 * the service no longer knows the browser's passkey, one is set up and the approval tried once more.
 * Answers the service's payment, or null when the user stopped at the card or passkey step.
 */
export async function approvePayment(p: PaymentRecord, choice: ApproveChoice, deps: ApproveDeps, retried = false): Promise<PaymentRecord | null> {
  let methodId = choice.paymentMethodId;
  if (isCardRoute(choice.route) && !methodId) {
    methodId = await deps.addCard();
    if (!methodId) return null;
  }
  if ((await deps.hasPasskey()) === false && !(await deps.setUpPasskey("first"))) return null;
  const now = deps.now();
  if (!isLive(p, now) || p.status !== "proposed") throw new PaymentApprovalError("expired", deps.text("expired"));
  const route = choice.route ? availableRoutes(p).find((r) => r.kind === choice.route) : undefined;
  if (!route) throw new PaymentApprovalError("no_route", deps.text("noRoute"));
  const method = isCardRoute(route.kind) ? methodId : null;
  if (isCardRoute(route.kind) && !method) throw new PaymentApprovalError("no_method", deps.text("noMethod"));
  const ts = Math.floor(now / 1000);
  const raise = choice.raise ?? null;
  let proof: unknown;
  try {
    const options = await deps.assertOptions(p, route.kind, method, ts, raise);
    try {
      proof = await deps.assert(options);
    } catch (err) {
      throw new PaymentApprovalError("cancelled", deps.text(passkeyErrorKey(err, "approve") as ApprovalPasskeyKey));
    }
    return await deps.approve(p, { route: route.kind, paymentMethodId: method, ts, proof, ...(raise ? { raise } : {}) });
  } catch (err) {
    if (!retried && isUnknownPasskey(err) && (await deps.setUpPasskey("unknown"))) {
      return approvePayment(p, { ...choice, paymentMethodId: methodId }, deps, true);
    }
    throw err;
  }
}

// ---- the bank's confirmation ----------------------------------------------------------------

export interface BankDeps {
  processor: string | null | undefined;
  publishableKey: string | null | undefined;
  /** The processor's browser library's next-action handling; throws when the library cannot load. */
  handleNextAction(key: string, action: { hashedValue?: string; clientSecret?: string }): Promise<void>;
  /** The test sheet where there is no processor: "complete", "fail", or null when closed. */
  testSheet(p: PaymentRecord): Promise<"complete" | "fail" | null>;
  sync(p: PaymentRecord, body: { fake3ds?: "complete" | "fail" }): Promise<PaymentRecord>;
  text(key: "bankUnavailable" | "bankLoadFailed" | "bankLater"): string;
}

export class BankConfirmationError extends Error {
  constructor(
    message: string,
    /** Closed by the user: the payment still waits, nothing failed. */
    readonly later = false,
  ) {
    super(message);
    this.name = "BankConfirmationError";
  }
}

/** The bank's check of a payment in "requires_action", then the payment's final state. */
export async function confirmBankAction(p: PaymentRecord, deps: BankDeps): Promise<PaymentRecord> {
  if (deps.processor === "stripe") {
    const action = p.nextAction;
    const key = deps.publishableKey;
    if (!key || !(action?.hashedValue || action?.clientSecret)) throw new BankConfirmationError(deps.text("bankUnavailable"));
    try {
      await deps.handleNextAction(key, action.hashedValue ? { hashedValue: action.hashedValue } : { clientSecret: action.clientSecret! });
    } catch {
      throw new BankConfirmationError(deps.text("bankLoadFailed"));
    }
    return deps.sync(p, {});
  }
  const answer = await deps.testSheet(p);
  if (!answer) throw new BankConfirmationError(deps.text("bankLater"), true);
  return deps.sync(p, { fake3ds: answer });
}
