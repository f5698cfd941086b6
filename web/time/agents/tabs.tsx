// An agent's activity (its runs) and its routines (the automations that wake it).

import { useEffect, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Link } from "../../core/router/router";
import { isAgentRunActive } from "../../core/schemas/constants";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { AppIcon } from "../../kit/icons";
import { ErrorNotice, LoadingSpinner } from "../../kit/states";
import type { Agent } from "../agents";
import { NextRun, RunEntry, StatusBadge } from "../automations";
import { costText, timeOf, tookText, useRunList } from "../automations/runs";
import type { Automation } from "../types";
import { dayAndTime } from "../tasks/days";
import styles from "./agents.module.css";

export const ACTIVITY_REFETCH_MS = 250;
export const ACTIVITY_PAGE = 12;

interface AgentRun {
  id: string;
  automationId?: string | null;
  routineId?: string | null;
  kind?: string;
  title?: string;
  status?: string;
  scheduledFor?: string | null;
  firedAt?: string | null;
  finishedAt?: string | null;
  costCents?: number;
  sessionId?: string | null;
  summary?: string | null;
}

const KINDS = ["checkin", "task", "message", "routine", "manual"];

/** The time alone for today, else the day and time. */
function shortWhen(ms: number): string {
  const today = new Date().toDateString() === new Date(ms).toDateString();
  return new Intl.DateTimeFormat(undefined, today ? { hour: "numeric", minute: "2-digit" } : { day: "numeric", month: "short", hour: "numeric", minute: "2-digit" }).format(ms);
}

const forAgent = (body: unknown, id: string) => isPlainObject(body) && (body.agentId === id || body.id === id);

export function ActivityTab({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const locale = useLocale();
  const { client, toast, onEvent } = useApp();
  const id = agent.id;
  const name = agent.name || t("fallbackName");
  const { runs, error, load, isOpen: opened, toggle } = useRunList<AgentRun>(() => client.agents.activity(id), id);
  const [shown, setShown] = useState(ACTIVITY_PAGE);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const soon = (body: unknown) => {
      if (!forAgent(body, id)) return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(load, ACTIVITY_REFETCH_MS);
    };
    const offs = [onEvent("automation.run", soon), onEvent("agent.changed", soon)];
    return () => {
      if (timer) clearTimeout(timer);
      for (const off of offs) off();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onEvent, id]);

  const stop = async (run: AgentRun) => {
    try {
      const answer = run.automationId ? await client.time.cancelAutomationRun(run.automationId, run.id) : await client.agents.stop(id);
      const done = isPlainObject(answer) && answer.cancelled === false;
      toast(done ? t("alreadyDone") : t("stopped", { name }), done ? "info" : "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  if (error) return <ErrorNotice text={error} onRetry={load} />;
  if (runs === null) return <LoadingSpinner />;
  if (runs.length === 0)
    return (
      <div className={styles.empty} data-activity-empty>
        <h3 className={styles.emptyTitle}>{t("activityEmpty")}</h3>
        <p className={styles.hint}>{t("activityEmptyBody", { name })}</p>
      </div>
    );
  const rest = runs.length - shown;
  return (
    <>
      <ul className={styles.runs} data-activity>
        {runs.slice(0, shown).map((run) => {
          const isOpen = opened(run.id);
          const live = isAgentRunActive(run.status);
          const at = timeOf(run.firedAt ?? run.scheduledFor);
          const cost = costText(run);
          const took = live ? null : tookText(run.firedAt, run.finishedAt);
          const routine = run.routineId ?? run.automationId;
          return (
            <RunEntry
              key={run.id}
              run={run}
              className={styles.run}
              open={isOpen}
              onToggle={() => toggle(run.id)}
              head={
                <>
                  <span className={styles.runKind}>{KINDS.includes(String(run.kind)) ? t(`kind.${run.kind}`) : ""}</span>
                  <span className={styles.runTitle}>{run.title ?? ""}</span>
                  <span className={styles.runWhen}>{Number.isFinite(at) ? shortWhen(at) : ""}</span>
                </>
              }
              summary={run.summary ? <p className={styles.summary}>{run.summary}</p> : undefined}
              details={[
                Number.isFinite(at) ? [t(run.firedAt ? "run.started" : "run.planned"), dayAndTime(at, locale)] : null,
                took ? [t("run.took"), took] : null,
                cost ? [t("run.cost"), cost] : null,
              ]}
              stop={{ label: t("stopRun"), onStop: () => void stop(run) }}
              links={routine ? [{ href: `/app/automations/${encodeURIComponent(routine)}`, label: t("openRoutine") }] : []}
              chat={run.sessionId ? { sessionId: run.sessionId, label: t("openChat") } : null}
            />
          );
        })}
      </ul>
      {rest > 0 && (
        <Button variant="plain" onClick={() => setShown((n) => n + ACTIVITY_PAGE)} data-show-more>
          {t("showMore", { count: rest })}
        </Button>
      )}
    </>
  );
}

export function RoutinesTab({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const { client, onEvent } = useApp();
  const id = agent.id;
  const name = agent.name || t("fallbackName");
  const [rows, setRows] = useState<Automation[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const load = () => {
    client.time.automations({ agentId: id }).then(
      (list) => {
        setError(null);
        setRows((list as unknown[]).filter((a): a is Automation => isPlainObject(a) && typeof a.id === "string" && a.agentId === id));
      },
      (err: unknown) => setError(errorMessage(err)),
    );
  };
  useEffect(load, [id, client]);
  useEffect(() => {
    const offs = [onEvent("automation.changed", () => load()), onEvent("automation.run", (body) => forAgent(body, id) && load())];
    return () => {
      for (const off of offs) off();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onEvent, id]);
  const add = (
    <Link href={`/app/automations/new?agent=${encodeURIComponent(id)}`} className={styles.templateChip} data-add-routine>
      <AppIcon name="plus" size={14} />
      {t("addRoutine")}
    </Link>
  );
  if (error) return <ErrorNotice text={error} onRetry={load} />;
  if (rows === null) return <LoadingSpinner />;
  if (rows.length === 0)
    return (
      <div className={styles.empty} data-routines-empty>
        <h3 className={styles.emptyTitle}>{t("routinesEmpty")}</h3>
        <p className={styles.hint}>{t("routinesEmptyBody", { name })}</p>
        <p>{add}</p>
      </div>
    );
  return (
    <>
      <p className={styles.hint}>{agent.state === "paused" ? t("routinesLeadPaused", { name }) : t("routinesLead", { name })}</p>
      <ul className={styles.routineRows}>
        {rows.map((a) => (
          <li key={a.id}>
            <Link href={`/app/automations/${encodeURIComponent(a.id)}`} className={styles.routineRow} data-routine={a.id}>
              <span className={styles.grow}>
                <span className={styles.name}>{typeof a.name === "string" ? a.name : ""}</span>
                <span className={styles.role}>
                  <NextRun automation={a} />
                </span>
              </span>
              <StatusBadge status={a.lastStatus} />
            </Link>
          </li>
        ))}
      </ul>
      {add}
    </>
  );
}
