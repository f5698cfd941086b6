// The payments store every page shares: the service's payment configuration, the saved cards and
// passkeys, and the actions on a payment (approve, confirm with the bank, decline, cancel, review)
// with the sheets they open: add a card, set up a passkey, the test bank check and the review.

import { createContext, lazy, Suspense, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { startAuthentication, type PublicKeyCredentialRequestOptionsJSON } from "@simplewebauthn/browser";
import { AmbrelApiError, errorMessage } from "../../shell/client/errors";
import { isPlainObject } from "../../shell/guards";
import { useTranslations } from "../../shell/i18n/provider";
import type { PaymentsConfig } from "../../shell/schemas/payments";
import { useApp } from "../app/context";
import {
  approvePayment,
  BankConfirmationError,
  confirmBankAction,
  PaymentApprovalError,
  type ApproveChoice,
  type PaymentRecord,
  type SavedMethod,
} from "./logic";
import { useMoneyFormat } from "./money";
import { handleNextAction } from "./stripe";

const PaymentSheets = lazy(() => import("./sheets"));

export interface Passkey {
  id: string;
  name?: string;
  createdAt?: string;
  lastUsedAt?: string | null;
}

export interface PaymentsValue {
  config: PaymentsConfig | null;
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

const listOf = <T,>(answer: unknown, field: string): T[] =>
  (Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer[field]) ? answer[field] : []) as T[];

export function PaymentsProvider({ children }: { children?: ReactNode }) {
  const app = useApp();
  const { client } = app;
  const t = useTranslations("app.payments.errors");
  const tt = useTranslations("app.payments");
  const libText = useTranslations("app.lib.payments");
  const money = useMoneyFormat();
  const [config, setConfig] = useState<PaymentsConfig | null>(null);
  const [methods, setMethods] = useState<SavedMethod[] | null>(null);
  const [methodsError, setMethodsError] = useState<string | null>(null);
  const [passkeys, setPasskeys] = useState<Passkey[] | null>(null);
  const [sheet, setSheet] = useState<Sheet | null>(null);
  // The review stays open under the sheets its card opens.
  const [reviewing, setReviewing] = useState<string | null>(null);

  useEffect(() => {
    client.config().then(
      (answer) => setConfig(isPlainObject(answer) && isPlainObject(answer.payments) ? (answer.payments as PaymentsConfig) : {}),
      () => setConfig({}),
    );
  }, [client]);

  const reloadMethods = useCallback(
    () =>
      client.paymentMethods().then(
        (answer) => {
          setMethods(listOf<SavedMethod>(answer, "methods"));
          setMethodsError(null);
        },
        (err: unknown) => setMethodsError(errorMessage(err)),
      ),
    [client],
  );
  const reloadPasskeys = useCallback(
    () =>
      client.passkeys().then(
        (answer) => setPasskeys(listOf<Passkey>(answer, "passkeys")),
        // The list stays as it was.
        () => {},
      ),
    [client],
  );
  useEffect(() => {
    void reloadMethods();
  }, [reloadMethods, app.methodsVersion]);
  useEffect(() => {
    void reloadPasskeys();
  }, [reloadPasskeys]);

  const passkeysRef = useRef(passkeys);
  useEffect(() => {
    passkeysRef.current = passkeys;
  }, [passkeys]);

  const open = useCallback(
    <T,>(make: (resolve: (value: T) => void) => Sheet) =>
      new Promise<T>((resolve) =>
        setSheet(
          make((value) => {
            setSheet(null);
            resolve(value);
          }),
        ),
      ),
    [],
  );

  const addMethod = useCallback(
    async () => {
      const method = await open<SavedMethod | null>((resolve) => ({ kind: "card", resolve }));
      if (method) {
        app.toast(tt("card.saved", { method: methodLabelText(method, tt) }), "success");
        await reloadMethods();
      }
      return method;
    },
    [open, reloadMethods, app, tt],
  );
  const setUpPasskey = useCallback(
    async (reason: "first" | "unknown") => {
      const made = await open<boolean>((resolve) => ({ kind: "passkey", reason, resolve }));
      await reloadPasskeys();
      return made;
    },
    [open, reloadPasskeys],
  );

  const bankDeps = useMemo(
    () => ({
      processor: config?.processor,
      publishableKey: config?.publishableKey,
      handleNextAction,
      testSheet: (payment: PaymentRecord) => open<"complete" | "fail" | null>((resolve) => ({ kind: "bank", payment, resolve })),
      sync: async (payment: PaymentRecord, body: { fake3ds?: "complete" | "fail" }) => (await client.syncPayment(payment.id, body)) as PaymentRecord,
      text: (key: "bankUnavailable" | "bankLoadFailed" | "bankLater") => t(key),
    }),
    [config, open, client, t],
  );

  const failureText = useCallback(
    (err: unknown, payment: PaymentRecord): string => {
      if (err instanceof PaymentApprovalError || err instanceof BankConfirmationError) return err.message;
      if (err instanceof AmbrelApiError) {
        if (err.code === "over_cap" && isPlainObject(err.details?.overLimit)) return overLimitText(err.details.overLimit as never, payment, money, tt);
        if (err.code === "rate_limited") return t("rateLimited");
        if (err.code === "payment_failed") return err.message || t("processor");
        return err.message || t("generic");
      }
      return (err as Error)?.message || t("generic");
    },
    [t, tt, money],
  );

  /** Every result replaces the payment; a failure re-reads it and throws the text to show. */
  const guarded = useCallback(
    async (payment: PaymentRecord, run: () => Promise<PaymentRecord | null | undefined>) => {
      try {
        const result = await run();
        if (result) app.upsertPayment(result);
        return result;
      } catch (err) {
        client.payment(payment.id).then(app.upsertPayment, () => {});
        throw new Error(failureText(err, payment));
      }
    },
    [app, client, failureText],
  );

  const bank = useCallback(async (payment: PaymentRecord) => {
    try {
      return await confirmBankAction(payment, bankDeps);
    } catch (err) {
      if (err instanceof BankConfirmationError && err.later) app.upsertPayment(payment);
      throw err;
    }
  }, [bankDeps, app]);

  const approve = useCallback(
    async (payment: PaymentRecord, choice: ApproveChoice) => {
      await guarded(payment, async () => {
        const result = await approvePayment(payment, choice, {
          now: () => Date.now(),
          addCard: async () => (await addMethod())?.id ?? null,
          hasPasskey: () => (passkeysRef.current?.length ?? 0) > 0,
          setUpPasskey,
          assertOptions: (p, route, method, ts, raise) => client.passkeyAssertOptions(p.id, route, method, ts, raise),
          assert: (options) => startAuthentication({ optionsJSON: options as PublicKeyCredentialRequestOptionsJSON }),
          approve: async (p, body) => (await client.approvePayment(p.id, body as never)) as PaymentRecord,
          text: (key) => (key === "expired" || key === "noRoute" || key === "noMethod" ? t(key) : libText(key)),
        });
        if (!result) return null;
        if (choice.raise) {
          client.settings().then((s) => isPlainObject(s) && app.setSettings(s), () => {});
          const grew = choice.raise.perPurchaseMinor !== undefined ? choice.raise.perPurchaseMinor : choice.raise.monthlyMinor;
          app.toast(tt("limitRaised", { amount: money(grew, payment.overLimit?.currency ?? payment.currency) }), "success");
        }
        if (result.status === "requires_action" && result.nextAction) {
          app.upsertPayment(result);
          return bank(result);
        }
        return result;
      });
    },
    [guarded, addMethod, setUpPasskey, client, t, libText, app, tt, money, bank],
  );

  const resume = useCallback(
    async (payment: PaymentRecord) => {
      await guarded(payment, async () => bank((await client.payment(payment.id)) as PaymentRecord));
    },
    [guarded, client, bank],
  );
  const decline = useCallback(async (payment: PaymentRecord) => void (await guarded(payment, async () => (await client.declinePayment(payment.id)) as PaymentRecord)), [guarded, client]);
  const cancel = useCallback(async (payment: PaymentRecord) => void (await guarded(payment, async () => (await client.cancelPayment(payment.id)) as PaymentRecord)), [guarded, client]);
  const review = useCallback((payment: PaymentRecord) => {
    setReviewing(payment.id);
  }, []);

  const value: PaymentsValue = { config, methods, methodsError, reloadMethods, setMethods, passkeys, reloadPasskeys, addMethod, setUpPasskey, approve, resume, decline, cancel, review };
  return (
    <PaymentsContext.Provider value={value}>
      {children}
      {reviewing && (
        <Suspense fallback={null}>
          <PaymentSheets sheet={{ kind: "review", paymentId: reviewing, resolve: () => setReviewing(null) }} />
        </Suspense>
      )}
      {sheet && (
        <Suspense fallback={null}>
          <PaymentSheets sheet={sheet} />
        </Suspense>
      )}
    </PaymentsContext.Provider>
  );
}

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
