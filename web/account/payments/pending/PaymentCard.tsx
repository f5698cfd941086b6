// One payment, shown in the chat at the turn that asked for it or in the review dialog: what is
// bought, from whom, for how much and how it would be paid; while it waits, the choice of route
// and card, the countdown, Decline and Approve; afterwards what came of it.

import { useState } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { flightSummary, merchantApiParams, type FlightOffer } from "../../../core/schemas/payments";
import { isPlainObject, lookupTable } from "../../../core/guards";
import { Link } from "../../../core/router/router";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { cx } from "../../../kit/cx";
import { ErrorNotice } from "../../../kit/states";
import { safeUrl } from "../../../kit/safe-url";
import { useNow } from "../../../kit/now";
import { ShowMore, useBounded } from "../../../kit/bounded";
import {
  availableRoutes,
  canRaiseOverLimit,
  defaultPaymentMethodId,
  formatCountdown,
  isCardRoute,
  limitCurrency,
  paymentDisplayStatus,
  raiseToOf,
  secondsLeft,
  type PaymentRecord,
} from "./logic";
import { useMoneyFormat } from "./money";
import { methodLabelText, overLimitText, usePayments } from "./context";
import styles from "./payments.module.css";

const ITEMS_SHOWN = 20;

const TONES: Readonly<Record<string, string>> = lookupTable({
  proposed: "warning",
  requires_action: "warning",
  processing: "accent",
  authorized: "accent",
  succeeded: "success",
  failed: "danger",
});

export function PaymentStatusBadge({ status }: { status: string }) {
  const t = useTranslations("app.payments.status");
  return (
    <span className={cx(styles.badge, styles[TONES[status] ?? "muted"])} data-status={status}>
      {t.has(status) ? t(status) : status}
    </span>
  );
}

const routeLabelKey = (kind: string) => (kind === "account" ? "merchant_account" : kind);

export function PaymentCard({ payment }: { payment: PaymentRecord }) {
  const t = useTranslations("app.payments");
  const app = useApp();
  const store = usePayments();
  const money = useMoneyFormat();
  const now = useNow(payment.status === "proposed" || payment.status === "requires_action");
  const status = paymentDisplayStatus(payment, now);
  const proposed = status === "proposed";
  const merchant = payment.merchant?.name ?? payment.merchant?.domain ?? "";
  // A long list of items shows a page at a time.
  const items = useBounded(payment.items ?? [], ITEMS_SHOWN);
  const total = money(payment.amountMinor, payment.currency);
  const routes = availableRoutes(payment);
  const [route, setRoute] = useState<string | null>(payment.preferredRoute && routes.some((r) => r.kind === payment.preferredRoute) ? payment.preferredRoute : (routes[0]?.kind ?? null));
  const [chosenMethod, setChosenMethod] = useState<string | null>(null);
  const methodId = defaultPaymentMethodId(store.methods ?? [], chosenMethod);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const raise = raiseToOf(payment);

  const act = (name: string, run: () => Promise<void>) => async () => {
    setBusy(name);
    setError(null);
    try {
      await run();
    } catch (err) {
      setError((err as Error).message);
    } finally {
      setBusy(null);
    }
  };
  const approve = act("approve", () => store.approve(payment, { route, paymentMethodId: isCardRoute(route) ? methodId : null, raise }));

  const offer = merchantApiParams(payment)?.offer;
  const limitCap = payment.cap && typeof payment.cap.amountMinor === "number" ? payment.cap : null;

  return (
    <section className={styles.card} data-payment={payment.id} data-state={status} aria-label={proposed ? t("card.payTitle", { merchant }) : t("card.doneTitle", { merchant })}>
      <header className={styles.cardHead}>
        <div className={styles.cardTitleBlock}>
          <h3 className={styles.cardTitle}>{proposed ? t("card.payTitle", { merchant }) : t("card.doneTitle", { merchant })}</h3>
          <p className={styles.muted}>{[payment.merchant?.domain, payment.purpose].filter(Boolean).join(" · ")}</p>
        </div>
        <PaymentStatusBadge status={status} />
      </header>

      {proposed && payment.newMerchant && <span className={cx(styles.badge, styles.info)}>{t("card.newMerchant")}</span>}
      {(payment.items?.length ?? 0) > 0 && (
        <ul className={styles.items}>
          {items.shown.map((item, i) => {
            const q = item.quantity ?? 1;
            const each = typeof item.unitAmountMinor === "number" ? item.unitAmountMinor : null;
            return (
              <li key={i} className={styles.item}>
                <span>
                  {q} × {item.name}
                  {q > 1 && each !== null && <span className={styles.muted}> {t("card.each", { price: money(each, payment.currency) })}</span>}
                </span>
                {each !== null && <span className={styles.amount}>{money(each * q, payment.currency)}</span>}
              </li>
            );
          })}
        </ul>
      )}
      <ShowMore rest={items.rest} onMore={items.more} />
      {isPlainObject(offer) && <p className={styles.muted}>{flightSummary(offer as FlightOffer)}</p>}
      <div className={styles.total}>
        <span>{t("card.total")}</span>
        <strong className={styles.amount}>{total}</strong>
      </div>
      {limitCap && (
        <p className={styles.muted}>
          {t("card.inLimitCurrency", { amount: money(limitCap.amountMinor, limitCap.currency) })}
          {typeof limitCap.fxRate === "number" && ` ${t("card.rate", { from: String(payment.currency), rate: String(limitCap.fxRate), to: String(limitCap.currency) })}`}
        </p>
      )}

      {proposed ? (
        <>
          {routes.length > 0 ? (
            <fieldset className={styles.routes}>
              <legend className={styles.label}>{t("card.howToPay")}</legend>
              {routes.map((r) => (
                <label key={r.kind} className={styles.route}>
                  <input type="radio" name={`route-${payment.id}`} checked={route === r.kind} onChange={() => setRoute(r.kind)} />
                  <span>{t(`routes.${routeLabelKey(r.kind)}`, { merchant, account: String(r.params?.account ?? merchant) })}</span>
                  {routes.length > 1 && payment.preferredRoute === r.kind && <span className={cx(styles.badge, styles.accent)}>{t("card.preferred")}</span>}
                </label>
              ))}
              {isCardRoute(route) && (
                <div className={styles.cardChooser}>
                  {(store.methods?.length ?? 0) === 0 ? (
                    <span className={styles.muted}>{t("card.noCards")}</span>
                  ) : (
                    <label className={styles.route}>
                      <span className={styles.label}>{t("card.cardLabel")}</span>
                      <select value={methodId ?? ""} onChange={(e) => setChosenMethod(e.target.value)} className={styles.select}>
                        {store.methods!.map((m) => (
                          <option key={m.id} value={m.id}>
                            {methodLabelText(m, t)}
                            {m.isDefault ? ` · ${t("card.default")}` : ""}
                          </option>
                        ))}
                      </select>
                    </label>
                  )}
                  <Button size="sm" variant="quiet" onClick={() => void store.addMethod().then((m) => m && setChosenMethod(m.id))}>
                    {t("card.addCard")}
                  </Button>
                </div>
              )}
              {route && (
                <p className={styles.note}>
                  {t(`routeNotes.${routeLabelKey(route)}`, { amount: total, merchant, account: String(routes.find((r) => r.kind === route)?.params?.account ?? merchant) })}
                </p>
              )}
            </fieldset>
          ) : (
            <p className={styles.note}>{t("card.noRoute", { reasons: (payment.routes ?? []).map((r) => r.reason).filter(Boolean).join(" ") })}</p>
          )}
          {payment.overLimit && (
            <div className={styles.overLimit}>
              <p>{overLimitText(payment.overLimit, payment, money, t)}</p>
              <Link href="/app/settings#spend">{t("card.changeLimits")}</Link>
              {raise && (
                <p className={styles.muted}>
                  {typeof raise.perPurchaseMinor === "number" && typeof raise.monthlyMinor === "number"
                    ? t("raise.both", { per: money(raise.perPurchaseMinor, limitCurrency(payment)), month: money(raise.monthlyMinor, limitCurrency(payment)) })
                    : typeof raise.perPurchaseMinor === "number"
                      ? t("raise.perPurchase", { per: money(raise.perPurchaseMinor, limitCurrency(payment)) })
                      : t("raise.monthly", { month: money(raise.monthlyMinor, limitCurrency(payment)) })}
                </p>
              )}
            </div>
          )}
          <footer className={styles.cardFoot}>
            <p className={styles.expires} data-countdown="">
              {t("card.expiresIn", { time: formatCountdown(secondsLeft(payment, now)) })}
            </p>
            <p className={styles.muted}>{t("card.approveNote", { total })}</p>
            <div className={styles.actions}>
              <Button disabled={busy !== null} onClick={act("decline", () => store.decline(payment))}>
                {t("card.decline")}
              </Button>
              {canRaiseOverLimit(payment) && (
                <Button variant="primary" disabled={busy !== null || !route} aria-busy={busy === "approve" || undefined} onClick={approve} data-approve="">
                  {raise ? t("card.raiseAndApprove", { total }) : t("card.approve", { total })}
                </Button>
              )}
            </div>
          </footer>
        </>
      ) : (
        <Outcome payment={payment} status={status} merchant={merchant} busy={busy} act={act} onDone={() => app.toast(t("canceled"), "success")} />
      )}
      {error && <ErrorNotice text={error} className={styles.cardError} />}
    </section>
  );
}

function Outcome({
  payment,
  status,
  merchant,
  busy,
  act,
  onDone,
}: {
  payment: PaymentRecord;
  status: string;
  merchant: string;
  busy: string | null;
  act: (name: string, run: () => Promise<void>) => () => Promise<void>;
  onDone(): void;
}) {
  const t = useTranslations("app.payments");
  const store = usePayments();
  const receipt = safeUrl(payment.receiptUrl);
  const lines: string[] = [];
  if (status === "expired") lines.push(t("outcome.expired"));
  if (status === "declined") lines.push(t("outcome.declined"));
  const paid = ["authorized", "processing", "succeeded", "partially_refunded", "refunded"].includes(status);
  if (paid && payment.route === "network_token" && payment.method) lines.push(t("outcome.paidWith", { method: methodLabelText(payment.method, t) }));
  if (paid && payment.route === "merchant_api") lines.push(t("outcome.balance"));
  if (paid && (payment.route === "merchant_account" || payment.route === "account")) lines.push(t("outcome.inRoute", { route: t(`routes.merchant_account`, { merchant, account: merchant }) }));
  if (payment.approvedBy === "auto") lines.push(t("outcome.auto"));
  return (
    <div className={styles.outcome}>
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      {payment.reference && (
        <p>
          {t("outcome.order")} <code>{payment.reference}</code>
        </p>
      )}
      {status === "requires_action" && (
        <>
          <p>{t("outcome.bank")}</p>
          <Button variant="primary" disabled={busy !== null} onClick={act("resume", () => store.resume(payment))} data-resume="">
            {t("outcome.confirmBank")}
          </Button>
        </>
      )}
      {(status === "authorized" || status === "processing") && (
        <>
          <p className={styles.muted}>{t("outcome.cancelNote", { merchant })}</p>
          <Button disabled={busy !== null} onClick={act("cancel", async () => {
            await store.cancel(payment);
            onDone();
          })}>
            {t("outcome.cancel")}
          </Button>
        </>
      )}
      <div className={styles.actions}>
        {receipt && (
          <a href={receipt} target="_blank" rel="noopener noreferrer">
            {t("outcome.receipt")}
          </a>
        )}
        {status !== "proposed" && <Link href={`/app/payments#payment-${payment.id}`}>{t("outcome.history")}</Link>}
      </div>
    </div>
  );
}
