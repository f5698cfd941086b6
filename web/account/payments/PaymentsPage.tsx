// /app/payments: what the agent's payments use and what came of them — payments waiting for an
// answer, saved cards, the passkeys that approve payments, the spending limits and the history
// with receipts, refunds and cancelling.

import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Link, useOpenedFromOutside, useRouter, useSearchParams } from "../../core/router/router";
import { isPaymentsTestMode } from "../../core/schemas/payments";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { Modal } from "../../kit/Modal";
import { Page, PageHead, PageScroll, PageSection } from "../../kit/page";
import { EmptyState, ErrorNotice, SkeletonRows } from "../../kit/states";
import { Segmented } from "../../kit/controls";
import { formatDate } from "../../kit/text";
import { safeUrl } from "../../kit/safe-url";
import { cx } from "../../kit/cx";
import { useNow } from "../../kit/now";
import {
  formatCountdown,
  paymentDisplayStatus,
  secondsLeft,
  type PaymentRecord,
  type SavedMethod,
} from "./pending/logic";
import { useMoneyFormat } from "./pending/money";
import { PaymentStatusBadge } from "./pending/PaymentCard";
import { methodLabelText, usePayments, type Passkey } from "./pending/PaymentsProvider";
import { passkeyStepUp, reauthDetails } from "../../core/passkeys";
import { RefundDialog } from "./RefundDialog";
import { SignInAgainButton, StepUpForm } from "./StepUpForm";
import { expiryDate, HISTORY_FILTER_KEY, paymentMatchesFilter, readHistoryFilter, refundAction, splitPayments, type HistoryFilter } from "./logic";
import { usePasskeyTexts } from "./pending/sheets";
import styles from "./payments.module.css";

const STRUCK = new Set(["refunded", "declined", "expired", "failed", "canceled"]);
const storage = (): Storage | null => {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
};

export default function PaymentsPage() {
  const t = useTranslations("app.payments.page");
  const tl = useTranslations("app.payments");
  const app = useApp();
  const store = usePayments();
  const router = useRouter();
  const query = useSearchParams();
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const payments = app.payments as readonly PaymentRecord[];
  const anyWaiting = payments.some((p) => p.status === "proposed" || p.status === "requires_action");
  const now = useNow(anyWaiting);
  const { waiting, past } = splitPayments(payments, now);

  useEffect(() => {
    let live = true;
    app.client.payments({ limit: 100 }).then(
      (answer) => {
        if (!live) return;
        const list = isPlainObject(answer) && Array.isArray(answer.payments) ? answer.payments : Array.isArray(answer) ? answer : [];
        for (const p of list) app.upsertPayment(p);
        setLoaded(true);
      },
      (err: unknown) => {
        if (!live) return;
        setLoadError(errorMessage(err));
        setLoaded(true);
      },
    );
    void store.reloadMethods();
    void store.reloadPasskeys();
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The return from the processor's card form: an address opened from outside, never a link followed in the page.
  const outside = useOpenedFromOutside();
  const setupIntent = outside ? query.get("setup_intent") : null;
  const redirectStatus = query.get("redirect_status");
  const seenIntent = useRef<string | null>(null);
  useEffect(() => {
    if (!setupIntent || seenIntent.current === setupIntent) return;
    seenIntent.current = setupIntent;
    router.replace("/app/payments", { scroll: false });
    if (redirectStatus === "failed") {
      app.toast(t("cardNotSaved"), "error");
      return;
    }
    app.client.syncPaymentMethod(setupIntent).then(
      (answer) => {
        const method = isPlainObject(answer) && isPlainObject(answer.method) ? (answer.method as unknown as SavedMethod) : null;
        if (method) app.toast(t("cardSaved", { method: methodLabelText(method, tl) }), "success");
        void store.reloadMethods();
      },
      (err: unknown) => app.toast(errorMessage(err), "error"),
    );
  }, [setupIntent]); // eslint-disable-line react-hooks/exhaustive-deps

  // A link to one payment, or to the waiting list, once the history is there.
  useEffect(() => {
    if (!loaded) return;
    const hash = location.hash;
    const target = hash === "#waiting" ? document.getElementById("payments-waiting") : hash.startsWith("#payment-") ? document.getElementById(hash.slice(1)) : null;
    target?.scrollIntoView({ block: hash === "#waiting" ? "start" : "center" });
  }, [loaded]);

  return (
    <Page>
      <PageScroll>
        <PageHead
          title={t("title")}
          lead={t("lead")}
          actions={isPaymentsTestMode(store.config) ? <span className={cx(styles.badge, styles.warning)}>{t("testMode")}</span> : undefined}
        />
        {waiting.length > 0 && <Waiting list={waiting} now={now} />}
        <Methods />
        <Passkeys />
        <Limits />
        {!(waiting.length > 0 && past.length === 0) && <History list={past} now={now} loaded={loaded} error={loadError} />}
      </PageScroll>
    </Page>
  );
}

function Waiting({ list, now }: { list: PaymentRecord[]; now: number }) {
  const t = useTranslations("app.payments.page");
  const app = useApp();
  const store = usePayments();
  const money = useMoneyFormat();
  return (
    <div id="payments-waiting">
      <PageSection title={t("waiting")}>
        <ul className={styles.list}>
          {list.map((p) => {
            const merchant = p.merchant?.name ?? "";
            const amount = money(p.amountMinor, p.currency);
            return (
              <li key={p.id} id={`payment-${p.id}`} className={styles.row} data-waiting={p.id}>
                <div className={styles.rowMain}>
                  <div className={styles.rowTitle}>
                    <strong>{merchant}</strong>
                    <PaymentStatusBadge status={paymentDisplayStatus(p, now)} />
                  </div>
                  {p.purpose && <div className={styles.muted}>{p.purpose}</div>}
                  <div className={styles.muted}>
                    {t("expiresIn", { time: formatCountdown(secondsLeft(p, now)) })} · {formatDate(p.createdAt)}
                  </div>
                </div>
                <div className={styles.rowSide}>
                  <span className={styles.amount}>{amount}</span>
                  <div className={styles.rowActions}>
                    <Button size="sm" onClick={() => void store.decline(p).catch((err: Error) => app.toast(err.message, "error"))}>
                      {t("decline")}
                    </Button>
                    <Button size="sm" variant="primary" aria-label={t("reviewLabel", { amount, merchant })} onClick={() => store.review(p)}>
                      {t("review")}
                    </Button>
                  </div>
                </div>
              </li>
            );
          })}
        </ul>
      </PageSection>
    </div>
  );
}

function Methods() {
  const t = useTranslations("app.payments.page");
  const tl = useTranslations("app.payments");
  const app = useApp();
  const store = usePayments();
  const [acting, setActing] = useState<string | null>(null);
  const run = async (id: string, step: () => Promise<void>) => {
    setActing(id);
    try {
      await step();
    } catch (err) {
      app.toast(errorMessage(err), "error");
    } finally {
      setActing(null);
    }
  };
  const setDefault = (m: SavedMethod) =>
    run(m.id, async () => {
      const answer = await app.client.setDefaultPaymentMethod(m.id);
      if (isPlainObject(answer) && Array.isArray(answer.methods)) store.setMethods(answer.methods as SavedMethod[]);
      app.toast(t("nowDefault", { method: methodLabelText(m, tl) }), "success");
    });
  const remove = async (m: SavedMethod) => {
    const label = methodLabelText(m, tl);
    if (!(await confirmDialog({ title: t("removeCardTitle", { method: label }), body: t("removeCardBody"), confirmLabel: t("remove"), danger: true }))) return;
    await run(m.id, async () => {
      await app.client.removePaymentMethod(m.id);
      await store.reloadMethods();
      app.toast(t("cardRemoved", { method: label }), "success");
    });
  };
  const methods = store.methods;
  return (
    <PageSection title={t("methods")} description={t("methodsNote")} actions={methods && methods.length > 0 ? <Button size="sm" onClick={() => void store.addMethod()}>{tl("card.addCard")}</Button> : undefined}>
      {store.methodsError && !methods ? (
        <ErrorNotice text={store.methodsError} onRetry={() => void store.reloadMethods()} />
      ) : !methods ? (
        <SkeletonRows count={2} />
      ) : methods.length === 0 ? (
        <EmptyState title={t("noCards")} action={<Button variant="primary" onClick={() => void store.addMethod()}>{tl("card.addCard")}</Button>}>
          {t("noCardsText")}
        </EmptyState>
      ) : (
        <ul className={styles.list}>
          {methods.map((m) => {
            const expiry = expiryDate(m.expMonth, m.expYear);
            return (
              <li key={m.id} className={styles.row} data-method={m.id}>
                <div className={styles.rowMain}>
                  <div className={styles.rowTitle}>
                    <strong>{methodLabelText({ ...m, wallet: null }, tl)}</strong>
                    {m.wallet && <span className={styles.badge}>{tl(`card.walletName.${m.wallet === "apple_pay" || m.wallet === "google_pay" ? m.wallet : "other"}`, { wallet: m.wallet })}</span>}
                    {m.isDefault && <span className={cx(styles.badge, styles.accent)}>{tl("card.default")}</span>}
                  </div>
                  <div className={styles.muted}>
                    {t("cardLine", { expiry: expiry ? t("expires", { date: expiry }) : t("noExpiry"), when: formatDate(m.createdAt) })}
                  </div>
                </div>
                <div className={styles.rowActions}>
                  {!m.isDefault && (
                    <Button size="sm" variant="quiet" disabled={acting !== null} onClick={() => void setDefault(m)}>
                      {t("setDefault")}
                    </Button>
                  )}
                  <Button size="sm" variant="quiet" disabled={acting !== null} onClick={() => void remove(m)}>
                    {t("remove")}
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </PageSection>
  );
}

function Passkeys() {
  const t = useTranslations("app.payments.page");
  const tp = useTranslations("app.payments.passkey");
  const text = usePasskeyTexts();
  const app = useApp();
  const store = usePayments();
  const [removing, setRemoving] = useState<{ passkey: Passkey; methods: string[] } | null>(null);

  const attempt = async (passkey: Passkey, proof?: unknown) => {
    try {
      await app.client.deletePasskey(passkey.id, proof);
    } catch (err) {
      const methods = reauthDetails(err);
      if (methods) {
        setRemoving({ passkey, methods });
        return;
      }
      app.toast(errorMessage(err), "error");
      return;
    }
    setRemoving(null);
    await store.reloadPasskeys();
    app.toast(tp("removed"), "success");
  };
  const remove = async (passkey: Passkey) => {
    if (!(await confirmDialog({ title: t("removePasskeyTitle"), body: t("removePasskeyBody"), confirmLabel: t("remove"), danger: true }))) return;
    await attempt(passkey);
  };

  const list = store.passkeys;
  return (
    <PageSection title={t("passkeys")} actions={list && list.length > 0 ? <Button size="sm" onClick={() => void store.setUpPasskey("first")}>{tp("add")}</Button> : undefined}>
      {!list ? (
        <SkeletonRows count={1} />
      ) : list.length === 0 ? (
        <EmptyState title={t("noPasskeys")} action={<Button variant="primary" onClick={() => void store.setUpPasskey("first")}>{tp("add")}</Button>}>
          {t("noPasskeysText")}
        </EmptyState>
      ) : (
        <ul className={styles.list}>
          {list.map((k) => (
            <li key={k.id} className={styles.row} data-passkey={k.id}>
              <div className={styles.rowMain}>
                <strong>{k.name}</strong>
                <div className={styles.muted}>{t("passkeyLine", { added: formatDate(k.createdAt), used: k.lastUsedAt ? formatDate(k.lastUsedAt) : t("never") })}</div>
              </div>
              <Button size="sm" variant="quiet" onClick={() => void remove(k)}>
                {t("remove")}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Modal open={removing !== null} onClose={() => setRemoving(null)} size="sm" title={tp("confirmTitle")} description={tp("confirmText")}>
        {removing && (
          <div className={styles.stepUp}>
            <StepUpForm
              methods={removing.methods}
              client={app.client}
              resetKey={removing}
              onPasskey={async () => attempt(removing.passkey, await passkeyStepUp(app.client, text))}
              onConfirmed={() => attempt(removing.passkey)}
            />
            <SignInAgainButton link />
          </div>
        )}
      </Modal>
    </PageSection>
  );
}

function Limits() {
  const t = useTranslations("app.payments.page");
  const app = useApp();
  const money = useMoneyFormat();
  // The caps are kept in minor units of the currency.
  const s = app.settings;
  const spend = s && typeof s.spendCapPerTxn === "number" && typeof s.spendCapMonthly === "number"
    ? { perPurchaseMinor: s.spendCapPerTxn, monthlyMinor: s.spendCapMonthly, currency: typeof s.currency === "string" ? s.currency : "USD" }
    : null;
  return (
    <PageSection title={t("limits")}>
      {spend && (
        <dl className={styles.limits}>
          <div>
            <dt>{t("perPurchase")}</dt>
            <dd className={styles.amount}>{money(spend.perPurchaseMinor, spend.currency)}</dd>
          </div>
          <div>
            <dt>{t("monthly")}</dt>
            <dd className={styles.amount}>{money(spend.monthlyMinor, spend.currency)}</dd>
          </div>
        </dl>
      )}
      <div className={styles.links}>
        <Link href="/app/settings?from=payments#spend">{t("changeLimits")}</Link>
        <Link href="/app/settings?from=payments#payment-routes">{t("preference")}</Link>
      </div>
    </PageSection>
  );
}

function History({ list, now, loaded, error }: { list: PaymentRecord[]; now: number; loaded: boolean; error: string | null }) {
  const t = useTranslations("app.payments.page");
  const tl = useTranslations("app.payments");
  const app = useApp();
  const store = usePayments();
  const money = useMoneyFormat();
  const locale = useLocale();
  const [filter, setFilterState] = useState<HistoryFilter>(() => readHistoryFilter(storage()));
  const [refunding, setRefunding] = useState<PaymentRecord | null>(null);
  const setFilter = (f: HistoryFilter) => {
    setFilterState(f);
    try {
      storage()?.setItem(HISTORY_FILTER_KEY, f);
    } catch {
      // Not kept; the choice holds for this page.
    }
  };
  const shown = list.filter((p) => paymentMatchesFilter(p, filter, now));
  const cancel = (p: PaymentRecord) =>
    store.cancel(p).then(
      () => app.toast(tl("canceled"), "success"),
      (err: Error) => app.toast(err.message, "error"),
    );
  return (
    <PageSection
      title={t("history")}
      description={t("historyNote")}
      actions={
        <Segmented
          label={t("filterLabel")}
          value={filter}
          onChange={setFilter}
          options={[
            { value: "all", label: t("filter.all") },
            { value: "paid", label: t("filter.paid") },
            { value: "unpaid", label: t("filter.unpaid") },
          ]}
        />
      }
    >
      {error && <ErrorNotice text={error} />}
      {!loaded ? (
        <SkeletonRows count={3} />
      ) : list.length === 0 ? (
        <EmptyState title={t("noPayments")}>{t("noPaymentsText")}</EmptyState>
      ) : shown.length === 0 ? (
        <EmptyState title={t("noneHere")} />
      ) : (
        <ul className={styles.list}>
          {shown.map((p) => {
            const status = paymentDisplayStatus(p, now);
            const action = refundAction(p);
            const receipt = safeUrl(p.receiptUrl);
            const created = p.createdAt ? new Date(p.createdAt) : null;
            return (
              <li key={p.id} id={`payment-${p.id}`} className={styles.row} data-history={p.id}>
                <div className={styles.rowMain}>
                  <div className={styles.rowTitle}>
                    <strong>{p.merchant?.name}</strong>
                    <PaymentStatusBadge status={status} />
                  </div>
                  {p.purpose && <div className={styles.muted}>{p.purpose}</div>}
                  <div className={styles.muted}>
                    {created && (
                      <time dateTime={p.createdAt!} title={created.toLocaleString(locale)}>
                        {created.toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric" })}
                      </time>
                    )}
                    {(p.route === "network_token" || !p.route) && p.method && <> · {methodLabelText(p.method, tl)}</>}
                    {p.route && p.route !== "network_token" && <> · {tl(`routes.${p.route === "account" ? "merchant_account" : p.route}`, { merchant: p.merchant?.name ?? "", account: p.merchant?.name ?? "" })}</>}
                  </div>
                  {p.reference && (
                    <div className={styles.muted}>
                      {tl("outcome.order")} <code>{p.reference}</code>
                    </div>
                  )}
                  {status === "succeeded" && p.verifiedBy && tl.has(`verified.${p.verifiedBy}`) && <div className={styles.muted}>{tl(`verified.${p.verifiedBy}`)}</div>}
                  {p.failureReason && status !== "declined" && <div className={styles.failure}>{p.failureReason}</div>}
                  {action === "merchant" && <div className={styles.muted}>{t("refundMerchant")}</div>}
                  <div className={styles.rowActions}>
                    {receipt && (
                      <a href={receipt} target="_blank" rel="noopener noreferrer">
                        {tl("outcome.receipt")}
                      </a>
                    )}
                    {action === "refund" && (
                      <Button size="sm" variant="quiet" onClick={() => setRefunding(p)}>
                        {t("refund")}
                      </Button>
                    )}
                    {(p.status === "authorized" || p.status === "processing") && (
                      <Button size="sm" variant="quiet" onClick={() => void cancel(p)}>
                        {tl("outcome.cancel")}
                      </Button>
                    )}
                  </div>
                </div>
                <div className={styles.rowSide}>
                  <span className={cx(styles.amount, STRUCK.has(status) && styles.struck)}>{money(p.amountMinor, p.currency)}</span>
                  {(p.amountRefundedMinor ?? 0) > 0 && <span className={styles.muted}>{t("refunded", { amount: money(p.amountRefundedMinor, p.currency) })}</span>}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {refunding && <RefundDialog payment={refunding} onClose={() => setRefunding(null)} />}
    </PageSection>
  );
}


