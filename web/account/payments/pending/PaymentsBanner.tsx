// The frame's banner for payments waiting in other chats than the one open here (not on the
// payments page, which lists them itself).

import { useTranslations } from "../../../core/i18n/provider";
import { usePathname, useRouter } from "../../../core/router/router";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { chatPath } from "../../../core/router/paths";
import { useNow } from "../../../kit/now";
import { formatCountdown, otherSessionPayments, secondsLeft, type PaymentRecord } from "./logic";
import { useMoneyFormat } from "./money";
import { usePaymentsOptional } from "./PaymentsProvider";
import frame from "../../../kit/banner.module.css";
import styles from "./payments.module.css";

export function PaymentsBanner() {
  const app = useApp();
  const store = usePaymentsOptional();
  const t = useTranslations("app.payments.banner");
  const money = useMoneyFormat();
  const router = useRouter();
  const pathname = usePathname();
  const payments = app.payments as readonly PaymentRecord[];
  const anyWaiting = payments.some((p) => p.status === "proposed" || p.status === "requires_action");
  const now = useNow(anyWaiting);
  if (pathname.replace(/\/+$/, "") === "/app/payments") return null;
  const waiting = otherSessionPayments(payments, app.openSessionId, now);
  const first = waiting[0];
  if (!first) return null;
  const review = () => {
    if (first.sessionId) router.push(chatPath(first.sessionId));
    else store?.review(first);
  };
  return (
    <div className={frame.banner} role="status" data-banner="payments">
      <span className={frame.bannerDot} aria-hidden="true" />
      <div className={styles.bannerText}>
        <strong>{t(first.status === "requires_action" ? "bank" : "approve")}</strong>
        <span>{t("what", { amount: money(first.amountMinor, first.currency), merchant: first.merchant?.name ?? "" })}</span>
        <span className={styles.muted}>{t("expires", { time: formatCountdown(secondsLeft(first, now)) })}</span>
        {waiting.length > 1 && <span className={styles.muted}>{t("more", { count: waiting.length - 1 })}</span>}
      </div>
      <Button size="sm" variant="primary" onClick={review}>
        {t("review")}
      </Button>
    </div>
  );
}
