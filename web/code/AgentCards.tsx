// The coding agents as cards: status, sign-in, key, test, the on/off switch and usage.

import { useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Button } from "../kit/Button";
import { copyText } from "../kit/clipboard";
import { SecretInput, Toggle } from "../kit/controls";
import { openExternalSafe } from "../kit/safe-url";
import { ProgressBar, StatusDot, type Tone } from "../kit/states";
import { agentName, OWN_AGENT_ID } from "./agents";
import { agentStatus, formatCompact, formatUsdShort, isUsageUncounted, sortUsageWindows, STATUS_TONE, usageTone, type AgentRecord, type AgentUsage, type UsageTone } from "./agentsModel";
import type { AgentsController, AgentsState } from "./agentsController";
import { dropAgentUsage } from "./useAgentUsage";
import styles from "./code.module.css";

const DOT: Record<string, Tone> = { on: "success", warn: "warning", idle: "neutral", off: "neutral" };
export const BAR_TONE: Record<UsageTone, Tone> = { danger: "danger", warn: "warning", ok: "accent" };
const COPIED_MS = 2_000;

export function AgentCards({ controller, state }: { controller: AgentsController; state: AgentsState }) {
  const t = useTranslations("app.code.agents");
  if (state.listError)
    return (
      <p className={styles.muted} role="alert">
        {state.listError} <Button size="sm" onClick={() => void controller.reload()}>{t("retry")}</Button>
      </p>
    );
  if (!state.list) return null;
  return (
    <ul className={styles.agentList}>
      {state.list.map((a) => (
        <AgentCard key={a.id} agent={a} controller={controller} state={state} />
      ))}
    </ul>
  );
}

function AgentCard({ agent: a, controller, state }: { agent: AgentRecord; controller: AgentsController; state: AgentsState }) {
  const t = useTranslations("app.code.agents");
  const name = agentName(a.id);
  const status = agentStatus(a, state.checking[a.id] === true);
  const signIn = state.signIn[a.id];
  const [keyOpen, setKeyOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const usage = controller.usageOf(a.id);
  const detail = [a.auth === "api_key" || a.keySet ? t("apiKey") : a.plan ? t("plan", { plan: a.plan }) : a.loggedIn ? t("subscription") : null, a.version ? `v${a.version}` : null, a.computerName ? t("on", { computer: a.computerName }) : null].filter(Boolean);
  const canLogin = a.connect.includes("cli_login");
  const canKey = a.connect.includes("api_key");
  const copy = async (text: string) => {
    if (await copyText(text)) {
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    }
  };

  return (
    <li className={styles.agentCard} data-agent={a.id} data-status={status}>
      <div className={styles.agentHead}>
        <strong>{name}</strong>
        <span className={styles.agentBadge}>
          <StatusDot tone={DOT[STATUS_TONE[status]]} />
          <span data-agent-status>{t(`status.${status}`)}</span>
        </span>
        <span className={styles.spacer} />
        {a.id !== OWN_AGENT_ID && <Toggle checked={a.enabled} onChange={() => void controller.toggle(a.id)} label={t("allow", { agent: name })} />}
      </div>
      {detail.length > 0 && <p className={styles.muted}>{detail.join(" · ")}</p>}
      {status === "missing" && a.installHint && <p className={styles.muted}>{t("missing", { hint: a.installHint })}</p>}
      {a.check?.state === "ok" && a.check.ms !== null && <p className={styles.muted} data-test-passed>{t("passed", { s: (a.check.ms / 1000).toFixed(1) })}</p>}
      {signIn && (
        <div className={styles.signIn} data-sign-in={signIn.phase}>
          <span>{signIn.phase === "starting" ? t("starting") : signIn.method === "terminal" ? t("finishTerminal") : t("finishBrowser")}</span>
          {signIn.command && <code>{signIn.command}</code>}
          {signIn.url && (
            <span className={styles.approvalActions}>
              <Button size="sm" onClick={() => openExternalSafe(signIn.url!)}>
                {t("openLink")}
              </Button>
              <Button size="sm" variant="quiet" onClick={() => void copy(signIn.url!)}>
                {copied ? t("copied") : t("copyLink")}
              </Button>
            </span>
          )}
        </div>
      )}
      {state.errors[a.id] && (
        <p className={styles.agentError} role="alert" data-agent-error>
          {state.errors[a.id]}
        </p>
      )}
      {status !== "missing" && a.id !== OWN_AGENT_ID && (
        <div className={styles.approvalActions}>
          {status === "needs_login" && canLogin && !signIn && (
            <Button size="sm" variant="primary" onClick={() => void controller.connect(a.id)} data-connect>
              {t("connect")}
            </Button>
          )}
          {status === "needs_login" && canLogin && !signIn && controller.api.openTerminal && (
            <Button size="sm" onClick={() => void controller.openTerminal(a.id)}>
              {t("terminal")}
            </Button>
          )}
          {canKey && !a.keySet && (
            <Button size="sm" variant="quiet" onClick={() => setKeyOpen((v) => !v)} aria-expanded={keyOpen} data-use-key>
              {t("useKey")}
            </Button>
          )}
          {(a.loggedIn || a.keySet) && (
            <Button size="sm" onClick={() => void controller.test(a.id)} disabled={state.checking[a.id] === true} data-test>
              {a.check ? t("testAgain") : t("test")}
            </Button>
          )}
          {a.keySet && (
            <Button size="sm" variant="quiet" onClick={() => void controller.clearKey(a.id)} data-remove-key>
              {t("removeKey")}
            </Button>
          )}
        </div>
      )}
      {keyOpen && !a.keySet && <AgentKeyForm agent={a.id} controller={controller} phase={state.keyPhase[a.id] ?? null} onSaved={() => setKeyOpen(false)} />}
      {usage && (
        <details className={styles.usageFold}>
          <summary>{t("usage")}</summary>
          <AgentUsageDetails usage={usage} />
        </details>
      )}
    </li>
  );
}

export function AgentKeyForm({ agent, controller, phase, onSaved }: { agent: string; controller: AgentsController; phase: "saving" | "verifying" | null; onSaved: () => void }) {
  const t = useTranslations("app.code.agents");
  const [key, setKey] = useState("");
  if (!controller.api.keysHere)
    return (
      <p className={styles.muted} data-key-form="web">
        {t("keysOnComputer")} <a href="ferolt://settings">{t("openDesktop")}</a>
      </p>
    );
  return (
    <form
      className={styles.addRow}
      data-key-form={agent}
      onSubmit={async (e) => {
        e.preventDefault();
        if (!key.trim()) return;
        if (await controller.saveKey(agent, key.trim())) {
          setKey("");
          dropAgentUsage();
          onSaved();
        }
      }}
    >
      <SecretInput value={key} onChange={(e) => setKey(e.target.value)} autoComplete="off" aria-label={t("keyLabel", { agent: agentName(agent) })} placeholder={t("keyPlaceholder")} data-key-input />
      <Button type="submit" variant="primary" disabled={phase !== null || !key.trim()} data-save-key>
        {phase === "saving" ? t("saving") : phase === "verifying" ? t("verifying") : t("verifySave")}
      </Button>
    </form>
  );
}

export function AgentUsageDetails({ usage: u }: { usage: AgentUsage }) {
  const t = useTranslations("app.code.agents");
  const name = agentName(u.agent);
  if (isUsageUncounted(u) && u.windows.length === 0)
    return (
      <p className={styles.muted} data-usage={u.agent}>
        {t("notReported", { agent: name })}
        {u.source === "counted" && u.month ? ` ${t("counted", { n: formatCompact(u.month.tokens) })}` : ""}
      </p>
    );
  const totals = [
    ["today", u.session],
    ["week", u.week],
    ["month", u.month],
  ] as const;
  return (
    <div className={styles.usageDetails} data-usage={u.agent}>
      {sortUsageWindows(u.windows).map((w) => (
        <div key={w.window} className={styles.meter}>
          <div className={styles.meterHead}>
            <span>{w.window}</span>
            <span className={styles.spacer} />
            {w.utilization !== null && <span>{t("used", { pct: Math.round(w.utilization * 100) })}</span>}
          </div>
          <ProgressBar value={w.utilization ?? 0} tone={BAR_TONE[usageTone(w.utilization, w.status)]} label={w.window} />
        </div>
      ))}
      <dl className={styles.totals}>
        {totals.map(([k, v]) =>
          v ? (
            <div key={k}>
              <dt>{t(`totals.${k}`)}</dt>
              <dd>
                {t("tokens", { n: formatCompact(v.tokens) })} · {formatUsdShort(v.costUsd)}
              </dd>
            </div>
          ) : null,
        )}
      </dl>
    </div>
  );
}
