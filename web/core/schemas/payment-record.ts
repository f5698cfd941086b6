// A payment as the service or the live socket sends it, checked where it enters the app: every
// field the cards read keeps its type or goes, so a record of odd shape shows as far as it can and
// never stops the pages that list payments. Fields the cards do not read pass as they are.

import { isPlainObject } from "../guards";
import type { Payment } from "./payments";

/** More routes or items than any purchase has; the rest are dropped where they enter. */
export const PAYMENT_ROUTES_MAX = 20;
export const PAYMENT_ITEMS_MAX = 200;

type Doc = Record<string, unknown>;

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const number = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const flag = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);
const textOrNull = (v: unknown): string | null | undefined => (v === null ? null : text(v));
const numberOrNull = (v: unknown): number | null | undefined => (v === null ? null : number(v));

/** Only the named members, each read by its own check; the ones that fail are left out. */
function fields(v: unknown, checks: Record<string, (x: unknown) => unknown>): Doc | null {
  if (!isPlainObject(v)) return null;
  const out: Doc = {};
  for (const [name, check] of Object.entries(checks)) {
    if (!Object.hasOwn(v, name)) continue;
    const value = check(v[name]);
    if (value !== undefined) out[name] = value;
  }
  return out;
}

const list = (v: unknown, max: number, item: (x: unknown) => Doc | null): Doc[] | undefined =>
  Array.isArray(v) ? v.slice(0, max).map(item).filter((x): x is Doc => x !== null) : undefined;

const route = (v: unknown): Doc | null => {
  const r = fields(v, { kind: text, available: flag, reason: text, params: (x) => (isPlainObject(x) ? x : x === null ? null : undefined) });
  return r && typeof r.kind === "string" ? r : null;
};
const item = (v: unknown) => fields(v, { name: text, quantity: number, unitAmountMinor: numberOrNull });
const limits = (v: unknown) => fields(v, { perPurchaseMinor: number, monthlyMinor: number });
const OVER_KINDS = new Set(["per_purchase", "monthly", "both", "currency"]);
const overLimit = (v: unknown) => {
  const o = fields(v, { kind: (x) => (typeof x === "string" && OVER_KINDS.has(x) ? x : undefined), perPurchaseMinor: number, monthlyMinor: number, monthUsedMinor: number, currency: text, raiseTo: (x) => (x === null ? null : (limits(x) ?? undefined)) });
  return o && o.kind !== undefined ? o : null;
};
const orNull = (check: (x: unknown) => Doc | null) => (x: unknown) => (x === null ? null : (check(x) ?? undefined));

const CHECKS: Record<string, (x: unknown) => unknown> = {
  status: text,
  expiresAt: textOrNull,
  updatedAt: textOrNull,
  createdAt: textOrNull,
  sessionId: textOrNull,
  amountMinor: number,
  amountCapturedMinor: numberOrNull,
  amountRefundedMinor: numberOrNull,
  currency: text,
  merchant: orNull((x) => fields(x, { name: text, domain: text })),
  route: textOrNull,
  routes: (x) => list(x, PAYMENT_ROUTES_MAX, route),
  preferredRoute: textOrNull,
  verifiedBy: textOrNull,
  failureReason: textOrNull,
  purpose: textOrNull,
  newMerchant: flag,
  items: (x) => list(x, PAYMENT_ITEMS_MAX, item),
  method: orNull((x) => fields(x, { brand: textOrNull, last4: textOrNull, wallet: textOrNull })),
  cap: orNull((x) => fields(x, { amountMinor: number, currency: text, fxRate: numberOrNull })),
  overLimit: orNull(overLimit),
  nextAction: orNull((x) => fields(x, { hashedValue: textOrNull, clientSecret: textOrNull })),
  reference: textOrNull,
  receiptUrl: textOrNull,
  refundable: flag,
  approvedBy: textOrNull,
};

/** A payment record with an id, its read fields of the right types; null for anything without an id. */
export function toPaymentRecord(v: unknown): Payment | null {
  if (!isPlainObject(v) || typeof v.id !== "string" || v.id === "") return null;
  const rest: Doc = {};
  for (const [k, x] of Object.entries(v)) if (!Object.hasOwn(CHECKS, k)) Object.defineProperty(rest, k, { value: x, enumerable: true, writable: true, configurable: true });
  const checked = fields(v, CHECKS) as Doc;
  return { ...rest, ...checked, id: v.id, status: typeof checked.status === "string" ? checked.status : "" } as Payment;
}
