// What the payments store offers the cards, sheets and pages (the provider fills it) and the
// texts they share about cards and limits.

import { createContext, useContext } from "react";
import type { PaymentsConfig } from "../../../core/schemas/payments";
import type { PaymentRecord, SavedMethod, ApproveChoice } from "./logic";

export interface Passkey {
  id: string;
  name?: string;
  createdAt?: string;
  lastUsedAt?: string | null;
}

export interface PaymentsValue {
  /** Null while loading or when it failed to load (then `configError` says why). */
  config: PaymentsConfig | null;
  configError: string | null;
  reloadConfig(): void;
  methods: SavedMethod[] | null;
  methodsError: string | null;
  reloadMethods(): Promise<void>;
  setMethods(methods: SavedMethod[]): void;
  passkeys: Passkey[] | null;
  reloadPasskeys(): Promise<void>;
  /** Opens "Add a card"; the new card, or null. */
  addMethod(): Promise<SavedMethod | null>;
  /** Opens the passkey sheet; whether a passkey was made. */
  setUpPasskey(reason: "first" | "unknown"): Promise<boolean>;
  /** Throws the text to show under the card. */
  approve(payment: PaymentRecord, choice: ApproveChoice): Promise<void>;
  resume(payment: PaymentRecord): Promise<void>;
  decline(payment: PaymentRecord): Promise<void>;
  cancel(payment: PaymentRecord): Promise<void>;
  review(payment: PaymentRecord): void;
}

export const PaymentsContext = createContext<PaymentsValue | null>(null);

export function usePayments(): PaymentsValue {
  const value = useContext(PaymentsContext);
  if (!value) throw new Error("usePayments outside the payments provider");
  return value;
}
export const usePaymentsOptional = () => useContext(PaymentsContext);

/** What the sheets show; each answers through `resolve`. */
export type Sheet =
  | { kind: "card"; resolve(method: SavedMethod | null): void }
  | { kind: "passkey"; reason: "first" | "unknown"; resolve(made: boolean): void }
  | { kind: "bank"; payment: PaymentRecord; resolve(answer: "complete" | "fail" | null): void }
  | { kind: "review"; paymentId: string; resolve(value: void): void };

/** The card's label: brand, " ••", last four, and the wallet. */
export function methodLabelText(m: { brand?: string | null; last4?: string | null; wallet?: string | null }, t: (key: string, params?: Record<string, string>) => string): string {
  const brand = cardBrandName(m.brand, t);
  const wallet = m.wallet ? (m.wallet === "apple_pay" || m.wallet === "google_pay" ? t(`card.wallet.${m.wallet}`) : ` (${m.wallet})`) : "";
  return `${brand} ••${m.last4 ?? ""}${wallet}`;
}

const BRANDS: Record<string, string> = {
  amex: "American Express",
  mastercard: "Mastercard",
  visa: "Visa",
  discover: "Discover",
  jcb: "JCB",
  diners: "Diners Club",
  unionpay: "UnionPay",
  interac: "Interac",
};

export function cardBrandName(brand: string | null | undefined, t: (key: string) => string): string {
  if (!brand) return t("card.generic");
  return BRANDS[brand.toLowerCase()] ?? brand.charAt(0).toUpperCase() + brand.slice(1);
}

/** The over-limit sentence for a payment. */
export function overLimitText(
  over: { kind?: string; perPurchaseMinor?: number; monthlyMinor?: number; monthUsedMinor?: number; currency?: string },
  payment: PaymentRecord,
  money: (minor: number | undefined, currency: string | undefined) => string,
  t: (key: string, params?: Record<string, string>) => string,
): string {
  const cur = over.currency ?? payment.currency;
  switch (over.kind) {
    case "per_purchase":
      return t("overLimit.perPurchase", { total: money(payment.amountMinor, payment.currency), limit: money(over.perPurchaseMinor, cur) });
    case "monthly":
      return t("overLimit.monthly", { limit: money(over.monthlyMinor, cur), used: money(over.monthUsedMinor, cur) });
    case "both":
      return t("overLimit.both", { per: money(over.perPurchaseMinor, cur), month: money(over.monthlyMinor, cur) });
    default:
      return t("overLimit.currency");
  }
}
