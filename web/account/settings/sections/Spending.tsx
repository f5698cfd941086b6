// Spending: the limits form (caps kept in minor units, shown and typed in major units), the
// order of payment routes (drag the handle, or Up and Down on it) and the payments page.

import { useEffect, useId, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { Link } from "../../../core/router/router";
import { PAYMENT_ROUTES } from "../../../core/schemas/payments";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { TextInput } from "../../../kit/controls";
import type { Translator } from "../../../core/i18n/translator";
import { formatMoney } from "../../payments/pending/money";
import { dragIndex, limitErrors, majorText, minorOf, moved, type LimitErrors } from "../logic";
import type { SectionProps } from "../save";
import styles from "../settings.module.css";

export const CURRENCIES = ["CAD", "USD", "EUR", "GBP", "AUD"] as const;
type Route = (typeof PAYMENT_ROUTES)[number];

/** The names of the payment route kinds. */
export const localisedRoutes = (t: Translator): Record<Route, string> => ({
  network_token: t("routes.network_token"),
  merchant_api: t("routes.merchant_api"),
  merchant_account: t("routes.merchant_account"),
});

function savedRoutes(value: unknown): Route[] {
  const list = Array.isArray(value) ? value.filter((r): r is Route => (PAYMENT_ROUTES as readonly unknown[]).includes(r)) : [];
  return list.length === PAYMENT_ROUTES.length && new Set(list).size === list.length ? list : [...PAYMENT_ROUTES];
}

export function SpendingSection({ saver }: SectionProps) {
  const t = useTranslations("app.settings.spending");
  return (
    <>
      <LimitsForm saver={saver} />
      <RouteOrder saver={saver} />
      <PageSection>
        <Group>
          <SettingsRow label={<Link href="/app/payments">{t("methods")}</Link>} />
        </Group>
      </PageSection>
    </>
  );
}

function LimitsForm({ saver }: Pick<SectionProps, "saver">) {
  const t = useTranslations("app.settings.spending");
  const app = useApp();
  const s = app.settings ?? {};
  const savedCurrency = typeof s.currency === "string" ? s.currency.toUpperCase() : "USD";
  const savedPer = typeof s.spendCapPerTxn === "number" ? s.spendCapPerTxn : 0;
  const savedMonth = typeof s.spendCapMonthly === "number" ? s.spendCapMonthly : 0;
  // What the user typed stays theirs until saved: a failed save or another window's push
  // leaves the fields as they are.
  const [per, setPer] = useState(() => majorText(savedPer, savedCurrency));
  const [month, setMonth] = useState(() => majorText(savedMonth, savedCurrency));
  const [currency, setCurrency] = useState(savedCurrency);
  const [touched, setTouched] = useState<{ per?: boolean; month?: boolean }>({});
  const perRef = useRef<HTMLInputElement>(null);
  const monthRef = useRef<HTMLInputElement>(null);
  const ids = { per: useId(), month: useId(), currency: useId() };

  const errors: LimitErrors = limitErrors(per, month);
  const invalid = Boolean(errors.perPurchase || errors.perMonth);
  const changed = minorOf(per, currency) !== savedPer || minorOf(month, currency) !== savedMonth || currency !== savedCurrency;
  const busy = saver.busy.has("limits");
  const errorText = (e: LimitErrors[keyof LimitErrors]) => (e === "order" ? t("orderError") : e ? t("negativeError") : null);

  const submit = async () => {
    setTouched({ per: true, month: true });
    if (errors.perPurchase) return perRef.current?.focus();
    if (errors.perMonth) return monthRef.current?.focus();
    if (!changed) return;
    await saver.save("limits", { spendCapPerTxn: minorOf(per, currency)!, spendCapMonthly: minorOf(month, currency)!, currency }, { success: t("saved") });
  };

  return (
    <div id="spend">
      <PageSection title={t("title")}>
        <Group>
          <form className={styles.form} onSubmit={(e) => { e.preventDefault(); void submit(); }} noValidate data-limits>
            <label className={styles.field} htmlFor={ids.per}>
              {t("perPurchase")}
              <TextInput id={ids.per} ref={perRef} type="number" min={0} step={1} inputMode="decimal" value={per} onChange={(e) => setPer(e.target.value)} onBlur={() => setTouched((x) => ({ ...x, per: true }))} aria-invalid={touched.per && Boolean(errors.perPurchase)} data-limit="per" />
              {touched.per && errors.perPurchase && <span className={styles.fieldError} data-limit-error="per">{errorText(errors.perPurchase)}</span>}
            </label>
            <label className={styles.field} htmlFor={ids.month}>
              {t("perMonth")}
              <TextInput id={ids.month} ref={monthRef} type="number" min={0} step={1} inputMode="decimal" value={month} onChange={(e) => setMonth(e.target.value)} onBlur={() => setTouched((x) => ({ ...x, month: true }))} aria-invalid={touched.month && Boolean(errors.perMonth)} data-limit="month" />
              {touched.month && errors.perMonth && <span className={styles.fieldError} data-limit-error="month">{errorText(errors.perMonth)}</span>}
            </label>
            <label className={styles.field} htmlFor={ids.currency}>
              {t("currency")}
              <select id={ids.currency} className={styles.select} value={currency} onChange={(e) => setCurrency(e.target.value)} data-limit="currency">
                {(CURRENCIES as readonly string[]).includes(currency) ? null : <option value={currency}>{currency}</option>}
                {CURRENCIES.map((c) => <option key={c} value={c}>{c}</option>)}
              </select>
            </label>
          </form>
          <div className={styles.formFoot}>
            <span data-limits-now>{t("now", { per: formatMoney(savedPer, savedCurrency), month: formatMoney(savedMonth, savedCurrency) })}</span>
            <Button variant="primary" size="sm" disabled={!changed || invalid || busy} onClick={() => void submit()} data-limits-save>{t("save")}</Button>
          </div>
        </Group>
      </PageSection>
    </div>
  );
}

function RouteOrder({ saver }: Pick<SectionProps, "saver">) {
  const t = useTranslations("app.settings.spending");
  const app = useApp();
  const names = localisedRoutes(t);
  const routes = savedRoutes(app.settings?.paymentRoutes);
  const busy = saver.busy.has("paymentRoutes");
  const [drag, setDrag] = useState<{ from: number; startY: number; dy: number; height: number } | null>(null);
  const handles = useRef<(HTMLButtonElement | null)[]>([]);
  // The moved row's handle keeps the focus once the list is drawn in its new order.
  const focusOn = useRef<Route | null>(null);
  useEffect(() => {
    if (!focusOn.current) return;
    handles.current[routes.indexOf(focusOn.current)]?.focus();
    focusOn.current = null;
  });

  const move = (from: number, to: number) => {
    if (busy || from === to) return;
    const route = routes[from]!;
    void saver.save("paymentRoutes", { paymentRoutes: moved(routes, from, to) }, { success: t("routesSaved") });
    focusOn.current = route;
  };
  const onKey = (i: number) => (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key === "ArrowUp" && i > 0) move(i, i - 1);
    else if (e.key === "ArrowDown" && i < routes.length - 1) move(i, i + 1);
    else return;
    e.preventDefault();
  };
  const onDown = (i: number) => (e: PointerEvent<HTMLButtonElement>) => {
    if (busy || e.button !== 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    const row = e.currentTarget.closest("li");
    setDrag({ from: i, startY: e.clientY, dy: 0, height: row?.getBoundingClientRect().height ?? 48 });
  };
  const onMove = (e: PointerEvent<HTMLButtonElement>) => drag && setDrag({ ...drag, dy: e.clientY - drag.startY });
  const onUp = () => {
    if (!drag) return;
    const to = dragIndex(drag.from, drag.dy, drag.height, routes.length);
    setDrag(null);
    move(drag.from, to);
  };
  const target = drag ? dragIndex(drag.from, drag.dy, drag.height, routes.length) : -1;
  const shift = (i: number): number => {
    if (!drag) return 0;
    if (i === drag.from) return drag.dy;
    if (drag.from < i && i <= target) return -drag.height;
    if (target <= i && i < drag.from) return drag.height;
    return 0;
  };

  return (
    <div id="payment-routes">
      <PageSection title={t("preference")} description={t("preferenceHint")}>
        <Group>
          <ol className={styles.routes} aria-busy={busy} data-routes>
            {routes.map((r, i) => (
              <li key={r} className={styles.route} data-route={r} data-dragging={drag?.from === i} style={{ transform: `translateY(${shift(i)}px)` }}>
                <button
                  type="button"
                  className={styles.handle}
                  ref={(el) => {
                    handles.current[i] = el;
                  }}
                  aria-label={t("moveHandle", { route: names[r] })}
                  onKeyDown={onKey(i)}
                  onPointerDown={onDown(i)}
                  onPointerMove={onMove}
                  onPointerUp={onUp}
                  onPointerCancel={() => setDrag(null)}
                  data-route-handle={r}
                >
                  <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true"><path d="M2 4h10M2 7h10M2 10h10" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" /></svg>
                </button>
                <span className={styles.routeNumber}>{i + 1}</span>
                <span className={styles.routeName}>{names[r]}</span>
                {i === 0 && <span className={styles.muted}>{t("firstChoice")}</span>}
              </li>
            ))}
          </ol>
        </Group>
      </PageSection>
    </div>
  );
}
