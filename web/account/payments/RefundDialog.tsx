// "Refund {merchant}?": all of what is left, or part of it typed in the currency, with an
// optional reason. It cannot be dismissed while the refund is on its way.

import { useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { Segmented, TextArea, TextInput } from "../../kit/controls";
import { ErrorNotice } from "../../kit/states";
import type { PaymentRecord } from "./pending/logic";
import { useMoneyFormat } from "./pending/money";
import { methodLabelText } from "./pending/PaymentsProvider";
import { isAmbiguousAmount, parseAmountInput, refundableMinor } from "./logic";
import styles from "./payments.module.css";

const REASON_MAX = 200;

export function RefundDialog({ payment, onClose }: { payment: PaymentRecord; onClose(): void }) {
  const t = useTranslations("app.payments.refund");
  const tl = useTranslations("app.payments");
  const app = useApp();
  const money = useMoneyFormat();
  const locale = useLocale();
  const currency = String(payment.currency ?? "USD").toUpperCase();
  const max = refundableMinor(payment);
  const [kind, setKind] = useState<"full" | "part">("full");
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const merchant = payment.merchant?.name ?? "";
  const numberLocale = locale === "en" ? undefined : locale;
  const typed = kind === "part" ? parseAmountInput(amount, currency, numberLocale) : max;
  const inRange = typed !== null && typed > 0 && typed <= max;

  const send = async () => {
    if (!inRange) {
      // Text another locale reads as a different number is refused, never guessed.
      const twoWays = kind === "part" && typed === null && isAmbiguousAmount(amount, numberLocale);
      setError(twoWays ? t("twoWays", { text: amount.trim(), example: money(max, currency) }) : t("range", { min: money(1, currency), max: money(max, currency) }));
      return;
    }
    setSending(true);
    setError(null);
    try {
      const body: Record<string, unknown> = {};
      if (kind === "part") body.amountMinor = typed;
      if (reason.trim()) body.reason = reason.trim();
      app.upsertPayment(await app.client.refundPayment(payment.id, body as never));
      app.toast(t("done", { amount: money(typed, currency) }), "success");
      onClose();
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      dismissable={!sending}
      size="sm"
      title={t("title", { merchant })}
      description={payment.method ? t("description", { amount: money(max, currency), method: methodLabelText(payment.method, tl) }) : t("descriptionCard", { amount: money(max, currency) })}
      footer={
        <>
          <Button onClick={onClose} disabled={sending}>
            {t("cancel")}
          </Button>
          <Button variant="danger" onClick={() => void send()} disabled={sending} aria-busy={sending || undefined} data-refund-confirm="">
            {inRange ? t("confirm", { amount: money(typed, currency) }) : t("confirmNone")}
          </Button>
        </>
      }
    >
      <div className={styles.refund}>
        <Segmented
          label={t("choice")}
          value={kind}
          onChange={setKind}
          options={[
            { value: "full", label: t("full", { amount: money(max, currency) }) },
            { value: "part", label: t("part") },
          ]}
        />
        {kind === "part" && (
          <>
            <label className={styles.fieldLabel} htmlFor="refund-amount">
              {t("amount", { currency })}
            </label>
            <TextInput id="refund-amount" inputMode="decimal" placeholder={money(max, currency)} value={amount} onChange={(e) => setAmount(e.target.value)} />
          </>
        )}
        <label className={styles.fieldLabel} htmlFor="refund-reason">
          {t("reason")} <span className={styles.muted}>{t("optional")}</span>
        </label>
        <TextArea id="refund-reason" rows={2} maxLength={REASON_MAX} value={reason} onChange={(e) => setReason(e.target.value.slice(0, REASON_MAX))} />
        {error && <ErrorNotice text={error} />}
      </div>
    </Modal>
  );
}
