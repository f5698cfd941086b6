// "AI subscriptions" on the connections page: the user's coding agents on their computers, the
// same controller and key form as the workbench's cards, laid out as the page's cards.

import { useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Link } from "../core/router/router";
import { Button } from "../kit/Button";
import { Toggle } from "../kit/controls";
import { AppIcon } from "../kit/icons/app";
import { Spinner } from "../kit/icons/marks";
import { ErrorNotice, Skeleton, StatusDot, type Tone } from "../kit/states";
import { AgentKeyForm, AgentUsageDetails } from "./AgentCards";
import { useAgentsController } from "./agentsController";
import { countsAsConnected, howOf, PILL, subscriptionRows, type SubscriptionRow } from "./subscriptions";
import { useAgentsApi } from "./useAgentsApi";
import { useFactory } from "./FactoryProvider";
import styles from "./subscriptions.module.css";

const DOT: Record<string, Tone> = { on: "success", warn: "warning", idle: "neutral", off: "neutral" };

export function Subscriptions({ terms }: { terms: readonly string[] }) {
  // The controller keeps the client it started with: a bridge to this computer that comes up
  // later starts a fresh one, which asks the helper what is installed.
  const { computer } = useFactory();
  return <SubscriptionsBody key={computer ? "computer" : "service"} terms={terms} />;
}

function SubscriptionsBody({ terms }: { terms: readonly string[] }) {
  const t = useTranslations("app.connections.subscriptions");
  const api = useAgentsApi();
  const { controller, state } = useAgentsController(api);
  const rows = subscriptionRows(state.list ?? [], terms, state.checking, state.signIn);
  if (rows.length === 0) return null;
  const none = state.list !== null && !rows.some((r) => r.record);
  const connected = rows.filter((r) => countsAsConnected(r.status)).length;
  return (
    <section className={styles.section} data-subscriptions aria-labelledby="subscriptions-title">
      <div className={styles.head}>
        <div>
          <h2 id="subscriptions-title" className={styles.title}>
            {t("title")}
          </h2>
          <p className={styles.lead}>{t("lead")}</p>
        </div>
        {state.list &&
          (none ? (
            <Link href="/app/devices" className={styles.link} data-pair-computer>
              {t("pairComputer")}
            </Link>
          ) : (
            <span className={styles.count} data-subscriptions-count>
              {t("count", { connected, total: rows.length })}
            </span>
          ))}
      </div>
      {state.listError && <ErrorNotice text={state.listError} onRetry={() => void controller.reload()} />}
      {!state.list && !state.listError ? (
        <div className={styles.cards}>
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} className={styles.skeleton} />
          ))}
        </div>
      ) : (
        state.list && (
          <ul className={styles.cards}>
            {rows.map((row) => (
              <SubscriptionCard key={row.id} row={row} controller={controller} state={state} />
            ))}
          </ul>
        )
      )}
    </section>
  );
}

type Ctl = ReturnType<typeof useAgentsController>;

function SubscriptionCard({ row, controller, state }: { row: SubscriptionRow; controller: Ctl["controller"]; state: Ctl["state"] }) {
  const t = useTranslations("app.connections.subscriptions");
  const a = row.record;
  const [keyOpen, setKeyOpen] = useState(false);
  const [hintOpen, setHintOpen] = useState(false);
  const signIn = state.signIn[row.id];
  const canLogin = a?.connect.includes("cli_login") === true;
  const canKey = a?.connect.includes("api_key") === true;
  const how = a ? howOf(a) : null;
  const howText = how ? (how.key === "plan" ? t("how.plan", { plan: how.plan }) : t(`how.${how.key}`)) : "";
  const status = row.status;
  const text =
    status === "none"
      ? t("status.none")
      : status === "working"
        ? t("status.working", { how: howText })
        : status === "unverified"
          ? t("status.unverified", { how: howText })
          : t(`status.${status}`);
  const usage = status === "working" || status === "unverified" || status === "failed" ? controller.usageOf(row.id) : null;
  const terminal = row.id === "opencode";
  return (
    <li className={styles.card} data-subscription={row.id} data-status={status}>
      <div className={styles.cardHead}>
        <strong>{row.name}</strong>
        <span className={styles.pill} data-tone={PILL[status]}>
          <StatusDot tone={DOT[PILL[status]]} />
          <span data-subscription-status>{text}</span>
        </span>
        <span className={styles.spacer} />
        {!a ? (
          <Link href="/app/devices" className={styles.iconLink} aria-label={t("pairComputer")} title={t("pairComputer")}>
            <AppIcon name="laptop" />
          </Link>
        ) : status === "missing" ? (
          <Button size="sm" onClick={() => setHintOpen((v) => !v)} aria-expanded={hintOpen}>
            {t("howToInstall")}
          </Button>
        ) : status === "needs_login" && canLogin ? (
          <Button size="sm" variant="primary" onClick={() => void controller.connect(row.id)} data-connect>
            {t("connect")}
          </Button>
        ) : status === "unverified" || status === "failed" ? (
          <Button size="sm" onClick={() => void controller.test(row.id)} data-test>
            {a.check ? t("testAgain") : t("test")}
          </Button>
        ) : status === "checking" || status === "connecting" ? (
          <Spinner size={16} />
        ) : (
          <Toggle checked={a.enabled} onChange={() => void controller.toggle(row.id)} label={t("allow", { agent: row.name })} />
        )}
      </div>
      {hintOpen && a && <p className={styles.muted}>{a.installHint ?? t("installGeneric")}</p>}
      {signIn && <p className={styles.muted}>{signIn.phase === "starting" ? t(terminal ? "connectHintTerminal" : "connectHint", { agent: row.name }) : t(terminal ? "connectingHintTerminal" : "connectingHint", { agent: row.name })}</p>}
      {state.errors[row.id] && (
        <p className={styles.error} role="alert">
          {state.errors[row.id]}
        </p>
      )}
      {a && (
        <div className={styles.actions}>
          {canKey && !a.keySet && (status === "needs_login" || status === "working" || status === "unverified" || status === "failed") && (
            <Button size="sm" variant="quiet" onClick={() => setKeyOpen((v) => !v)} aria-expanded={keyOpen}>
              {t("useKey")}
            </Button>
          )}
          {status === "failed" && canLogin && (
            <Button size="sm" variant="quiet" onClick={() => void controller.connect(row.id)}>
              {t("reconnect")}
            </Button>
          )}
          {a.keySet && (
            <Button size="sm" variant="quiet" onClick={() => void controller.clearKey(row.id)}>
              {t("removeKey")}
            </Button>
          )}
        </div>
      )}
      {keyOpen && a && !a.keySet && <AgentKeyForm agent={row.id} controller={controller} phase={state.keyPhase[row.id] ?? null} onSaved={() => setKeyOpen(false)} />}
      {usage && (
        <details className={styles.usage}>
          <summary>{t("usage")}</summary>
          <AgentUsageDetails usage={usage} />
        </details>
      )}
    </li>
  );
}
