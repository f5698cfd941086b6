// Adding a card. With the payment processor, its own secure form takes the card (the details
// never reach Quarn); only a service whose configuration names its test processor takes a test
// card number. Any other configuration, or none, offers no form: a full card number is never
// posted to a service that did not ask for one.

import { useEffect, useRef, useState, type FormEvent } from "react";
import type { StripeElements } from "@stripe/stripe-js";
import { errorMessage } from "../../core/client/errors";
import type { AmbrelClient } from "../../core/client/client";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import type { PaymentsConfig } from "../../core/schemas/payments";
import { Button } from "../../kit/Button";
import { TextInput } from "../../kit/controls";
import { ErrorNotice, Skeleton } from "../../kit/states";
import type { SavedMethod } from "./pending/logic";
import { stripeAppearance, stripeFor } from "./pending/stripe";
import styles from "./payments.module.css";

export interface CardSetupFormProps {
  client: AmbrelClient;
  config: PaymentsConfig | null;
  /** Why the configuration failed to load; with `onRetryConfig` it is shown with "Try again". */
  configError?: string | null;
  onRetryConfig?(): void;
  usage?: string;
  returnPath?: string;
  onSaved(method: SavedMethod): void;
}

interface SetupIntent {
  clientSecret: string;
  setupIntentId: string;
}

/** The local service's test processor: no real card is charged. */
const TEST_PROCESSOR = "fake";

const methodOf = (answer: unknown): SavedMethod | null =>
  isPlainObject(answer) && isPlainObject(answer.method) && typeof answer.method.id === "string" ? (answer.method as unknown as SavedMethod) : null;

/** The set-up the server started, or null when its answer is not one. */
const intentOf = (answer: unknown): SetupIntent | null =>
  isPlainObject(answer) && typeof answer.clientSecret === "string" && typeof answer.setupIntentId === "string"
    ? { clientSecret: answer.clientSecret, setupIntentId: answer.setupIntentId }
    : null;

export function CardSetupForm(props: CardSetupFormProps) {
  const { client, usage } = props;
  const t = useTranslations("app.payments.card");
  const [intent, setIntent] = useState<SetupIntent | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The server answered without a set-up to enter a card into.
  const [unstarted, setUnstarted] = useState(false);
  useEffect(() => {
    let live = true;
    client.setupPaymentMethod("web", usage).then(
      (answer) => {
        if (!live) return;
        const started = intentOf(answer);
        if (started) setIntent(started);
        else setUnstarted(true);
      },
      (err: unknown) => live && setError(errorMessage(err)),
    );
    return () => {
      live = false;
    };
  }, [client, usage]);
  if (props.configError) return <ErrorNotice text={props.configError} onRetry={props.onRetryConfig} />;
  if (error && !intent) return <ErrorNotice text={error} />;
  if (unstarted) return <ErrorNotice text={t("unavailable")} />;
  if (!intent || !props.config) {
    return (
      <div className={styles.cardSkeleton} aria-busy="true" aria-label={t("loading")}>
        <Skeleton />
        <Skeleton />
      </div>
    );
  }
  if (props.config.processor === "stripe" && props.config.publishableKey) {
    return <ProcessorForm {...props} intent={intent} publishableKey={props.config.publishableKey} />;
  }
  if (props.config.processor === TEST_PROCESSOR) return <TestCardForm {...props} intent={intent} />;
  return <ErrorNotice text={t("unavailable")} />;
}

function TestCardForm({ client, intent, onSaved }: CardSetupFormProps & { intent: SetupIntent }) {
  const t = useTranslations("app.payments.card");
  const [number, setNumber] = useState("4242 4242 4242 4242");
  const [expiry, setExpiry] = useState("12/30");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const [month, year] = expiry.split("/").map((n) => Number(n.trim()));
    setBusy(true);
    setError(null);
    try {
      const answer = await client.syncPaymentMethod(intent.setupIntentId, { number, expMonth: month || 12, expYear: year ? 2000 + (year % 100) : 2030 });
      const method = methodOf(answer);
      if (method) onSaved(method);
      else setError(t("notSaved"));
    } catch (err) {
      setError(errorMessage(err) || t("failed"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className={styles.cardForm} onSubmit={submit} data-card-form="test">
      <p className={styles.muted}>{t("testNote")}</p>
      {error && <ErrorNotice text={error} />}
      <label className={styles.fieldLabel} htmlFor="card-number">
        {t("number")}
      </label>
      <TextInput id="card-number" inputMode="numeric" autoComplete="off" value={number} onChange={(e) => setNumber(e.target.value)} />
      <label className={styles.fieldLabel} htmlFor="card-expiry">
        {t("expiry")}
      </label>
      <TextInput id="card-expiry" inputMode="numeric" autoComplete="off" value={expiry} onChange={(e) => setExpiry(e.target.value)} />
      <Button type="submit" variant="primary" disabled={busy}>
        {t("save")}
      </Button>
    </form>
  );
}

function ProcessorForm({ client, intent, publishableKey, returnPath = "/app/payments", onSaved }: CardSetupFormProps & { intent: SetupIntent; publishableKey: string }) {
  const t = useTranslations("app.payments.card");
  const mount = useRef<HTMLDivElement>(null);
  const elements = useRef<StripeElements | null>(null);
  const [ready, setReady] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    stripeFor(publishableKey).then(
      (stripe) => {
        if (!live || !mount.current) return;
        const els = stripe.elements({ clientSecret: intent.clientSecret, appearance: stripeAppearance(), loader: "auto" });
        const element = els.create("payment", {
          layout: "tabs",
          business: { name: "Quarn AI" },
          wallets: { applePay: "auto", googlePay: "auto", link: "never" },
        });
        element.on("ready", () => live && setReady(true));
        element.mount(mount.current);
        elements.current = els;
      },
      () => live && setError(t("loadFailed")),
    );
    return () => {
      live = false;
      elements.current?.getElement("payment")?.destroy();
      elements.current = null;
    };
  }, [publishableKey, intent.clientSecret, t]);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!elements.current) return;
    setBusy(true);
    setError(null);
    try {
      const stripe = await stripeFor(publishableKey);
      const result = await stripe.confirmSetup({ elements: elements.current, redirect: "if_required", confirmParams: { return_url: location.origin + returnPath } });
      if (result.error) throw new Error(result.error.message || t("failed"));
      const method = methodOf(await client.syncPaymentMethod(result.setupIntent.id));
      if (method) onSaved(method);
      else setError(t("notSaved"));
    } catch (err) {
      setError((err as Error)?.message || t("failed"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className={styles.cardForm} onSubmit={submit} data-card-form="processor">
      {error && <ErrorNotice text={error} />}
      <div ref={mount} />
      <Button type="submit" variant="primary" disabled={!ready || busy}>
        {t("save")}
      </Button>
    </form>
  );
}
