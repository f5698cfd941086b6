// The payments store every page shares: the service's payment configuration, the saved cards and
// passkeys, and the actions on a payment (approve, confirm with the bank, decline, cancel, review)
// with the sheets they open: add a card, set up a passkey, the test bank check and the review.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { startAuthentication, type PublicKeyCredentialRequestOptionsJSON } from "@simplewebauthn/browser";
import { AmbrelApiError, errorMessage } from "../../../core/client/errors";
import { isPlainObject } from "../../../core/guards";
import { useTranslations } from "../../../core/i18n/provider";
import type { PaymentsConfig } from "../../../core/schemas/payments";
import { useApp } from "../../../core/session/context";
import {
  approvePayment,
  BankConfirmationError,
  confirmBankAction,
  limitCurrency,
  PaymentApprovalError,
  raisedLimitMinor,
  type ApproveChoice,
  type PaymentRecord,
  type SavedMethod,
} from "./logic";
import { useMoneyFormat } from "./money";
import { handleNextAction } from "./stripe";
import { methodLabelText, overLimitText, PaymentsContext, type Passkey, type PaymentsValue, type Sheet } from "./context";

// The cards and pages take the store's hooks and texts from here too.
export * from "./context";

const PaymentSheets = lazy(() => import("./sheets"));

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

  const [configError, setConfigError] = useState<string | null>(null);
  // A configuration that failed to load stays unknown (never an empty one): the card form depends on it.
  const loadConfig = useCallback(
    () =>
      client.config().then(
        (answer) => {
          setConfigError(null);
          setConfig(isPlainObject(answer) && isPlainObject(answer.payments) ? (answer.payments as PaymentsConfig) : {});
        },
        (err: unknown) => setConfigError(errorMessage(err)),
      ),
    [client],
  );
  useEffect(() => void loadConfig(), [loadConfig]);
  const reloadConfig = useCallback(() => {
    setConfigError(null);
    void loadConfig();
  }, [loadConfig]);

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
          hasPasskey: async () => {
            if (passkeysRef.current) return passkeysRef.current.length > 0;
            // Not loaded (or failed): read it now; a failure again says nothing either way.
            try {
              const list = listOf<Passkey>(await client.passkeys(), "passkeys");
              setPasskeys(list);
              return list.length > 0;
            } catch {
              return null;
            }
          },
          setUpPasskey,
          assertOptions: (p, route, method, ts, raise) => client.passkeyAssertOptions(p.id, route, method, ts, raise),
          assert: (options) => startAuthentication({ optionsJSON: options as PublicKeyCredentialRequestOptionsJSON }),
          approve: async (p, body) => (await client.approvePayment(p.id, body as never)) as PaymentRecord,
          text: (key) => (key === "expired" || key === "noRoute" || key === "noMethod" ? t(key) : libText(key)),
        });
        if (!result) return null;
        if (choice.raise) {
          client.settings().then((s) => isPlainObject(s) && app.setSettings(s), () => {});
          app.toast(tt("limitRaised", { amount: money(raisedLimitMinor(payment, choice.raise), limitCurrency(payment)) }), "success");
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

  const value: PaymentsValue = { config, configError, reloadConfig, methods, methodsError, reloadMethods, setMethods, passkeys, reloadPasskeys, addMethod, setUpPasskey, approve, resume, decline, cancel, review };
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
