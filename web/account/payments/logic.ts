// The payments page's rules: waiting and past payments, the history filter, what a payment's
// refund looks like, and reading a typed refund amount.

import { isAwaitingApproval, toMinorUnits } from "../../core/schemas/payments";
import { paymentDisplayStatus, type PaymentRecord } from "./pending/logic";

export const HISTORY_FILTER_KEY = "quarn.payments.historyFilter";
export type HistoryFilter = "all" | "paid" | "unpaid";

export function readHistoryFilter(storage: Pick<Storage, "getItem"> | null): HistoryFilter {
  let value: string | null = null;
  try {
    value = storage?.getItem(HISTORY_FILTER_KEY) ?? null;
  } catch {
    // Storage refused: the default.
  }
  return value === "paid" || value === "unpaid" ? value : "all";
}

const PAID = new Set(["succeeded", "partially_refunded", "refunded", "authorized", "processing"]);
const UNPAID = new Set(["declined", "expired", "failed", "canceled"]);

export function paymentMatchesFilter(p: PaymentRecord, filter: HistoryFilter, now: number): boolean {
  if (filter === "all") return true;
  const status = paymentDisplayStatus(p, now);
  return filter === "paid" ? PAID.has(status) : UNPAID.has(status);
}

const at = (iso: string | null | undefined) => (iso ? Date.parse(iso) : NaN);

/** Waiting: still awaiting approval, soonest expiry first. Past: the rest, newest first. */
export function splitPayments(list: readonly PaymentRecord[], now: number): { waiting: PaymentRecord[]; past: PaymentRecord[] } {
  const waiting = list.filter((p) => isAwaitingApproval(p, now)).sort((a, b) => at(a.expiresAt) - at(b.expiresAt));
  const past = list.filter((p) => !isAwaitingApproval(p, now)).sort((a, b) => (at(b.createdAt) || 0) - (at(a.createdAt) || 0));
  return { waiting, past };
}

/** "refund" (here), "merchant" (ask the merchant through Quarn), or none. */
export function refundAction(p: PaymentRecord): "refund" | "merchant" | null {
  if (p.status !== "succeeded" && p.status !== "partially_refunded") return null;
  if (p.refundable) return "refund";
  return p.route ? "merchant" : null;
}

/** What is left to refund, in minor units. */
export const refundableMinor = (p: PaymentRecord): number => Math.max(0, (p.amountCapturedMinor ?? p.amountMinor ?? 0) - (p.amountRefundedMinor ?? 0));

function separators(locale: string | undefined): { decimal: string; group: string } {
  try {
    const parts = new Intl.NumberFormat(locale).formatToParts(12345.6);
    return { decimal: parts.find((x) => x.type === "decimal")?.value ?? ".", group: parts.find((x) => x.type === "group")?.value ?? "," };
  } catch {
    return { decimal: ".", group: "," };
  }
}

/** The typed number without the currency sign before it and the code after it. */
function amountCore(text: string, decimal: string): string | null {
  const s = text.trim();
  const first = [...s].findIndex((c) => /\d/.test(c) || c === decimal);
  if (first < 0) return null;
  return [...s].slice(first).join("").replace(/[^\d]+$/u, "");
}

const GROUP_MARKS = [",", " ", "\u00a0", "\u202f", "'", "’"];

/**
 * A typed amount in minor units of `currency`, read with the locale's decimal separator: what
 * comes before the first digit goes (a currency sign), group separators go when each is followed
 * by exactly three digits, and what follows the number (a currency code) goes. Null for text it
 * cannot read, or more decimals than the currency has.
 */
export function parseAmountInput(text: string, currency: string, locale?: string): number | null {
  const { decimal, group } = separators(locale);
  const s = amountCore(text, decimal);
  if (s === null) return null;
  const groups = new Set([group, ...GROUP_MARKS]);
  groups.delete(decimal);
  let out = "";
  let sinceGroup = -1;
  let afterDecimal = false;
  for (const c of s) {
    if (/\d/.test(c)) {
      out += c;
      if (sinceGroup >= 0) sinceGroup++;
    } else if (c === decimal && !afterDecimal) {
      if (sinceGroup >= 0 && sinceGroup !== 3) return null;
      out += ".";
      afterDecimal = true;
      sinceGroup = -1;
    } else if (groups.has(c) && !afterDecimal && out !== "" && (sinceGroup < 0 || sinceGroup === 3)) {
      sinceGroup = 0;
    } else {
      return null;
    }
  }
  if (sinceGroup >= 0 && sinceGroup !== 3) return null;
  if (out.startsWith(".")) out = "0" + out;
  try {
    return toMinorUnits(out, currency);
  } catch {
    return null;
  }
}

/**
 * Whether typed text that cannot be read would be read another way elsewhere: a "." or ","
 * used as this locale's group separator but not followed by three digits ("12.50" in German).
 */
export function isAmbiguousAmount(text: string, locale?: string): boolean {
  const { decimal, group } = separators(locale);
  const s = amountCore(text, decimal);
  if (s === null) return false;
  const marks = new Set([group, ",", "."].filter((c) => c !== decimal && (c === "," || c === ".")));
  return [...marks].some((m) => new RegExp(`\\d\\${m}(\\d{1,2}|\\d{4,})$`).test(s));
}

/** "MM/YY" of a card's expiry, or null without one. */
export function expiryDate(month: number | null | undefined, year: number | null | undefined): string | null {
  if (!month || !year) return null;
  return `${String(month).padStart(2, "0")}/${String(year % 100).padStart(2, "0")}`;
}
