// /app/automations: the user's automations in two tabs (on a schedule, or when something happens),
// filtered by whether they are on, paused or finished, each with a pause switch; and the examples
// to start from.

import { useEffect, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useRouter } from "../../core/router/router";
import { describeTrigger } from "../../core/schemas/schedule";
import { Button } from "../../kit/Button";
import { Segmented, Toggle } from "../../kit/controls";
import { AppIcon } from "../../kit/icons";
import { Page, PageHead, PageScroll } from "../../kit/page";
import { ErrorNotice, SkeletonRows } from "../../kit/states";
import { useAgents, useTime } from "../hooks";
import type { Automation } from "../types";
import { EVENT_TEMPLATES, SCHEDULED_TEMPLATES, TEMPLATES, isFinished, listed, type Filter, type Tab, type TemplateKey } from "./model";
import { AutomationIcon, NextRun, StatusBadge } from "./parts";
import styles from "./automations.module.css";

export const DESCRIBE_PROMPT_PATH = "/app?q=";

export function AutomationsPage() {
  const t = useTranslations("app.time.automations");
  const router = useRouter();
  const { store, state } = useTime();
  const [tab, setTab] = useState<Tab>("scheduled");
  const [filter, setFilter] = useState<Filter>("active");
  const [loadError, setLoadError] = useState<string | null>(null);
  const load = () => {
    store.loadAutomations().then(
      () => setLoadError(null),
      (err: unknown) => setLoadError(errorMessage(err) || t("loadError")),
    );
  };
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(load, [store]);

  const rows = listed(Object.values(state.automations), tab, filter);
  const templates = tab === "scheduled" ? SCHEDULED_TEMPLATES : EVENT_TEMPLATES;
  const ready = state.automationsLoaded;

  return (
    <Page>
      <PageScroll wide>
        <section data-page="automations" data-state={loadError ? "error" : ready ? "ready" : "loading"} aria-labelledby="automations-title">
          <PageHead
            title={<span id="automations-title">{t("title")}</span>}
            lead={t("description")}
            actions={
              <>
                <Button variant="plain" onClick={() => router.push(DESCRIBE_PROMPT_PATH + encodeURIComponent(t("describePrompt")))} data-describe>
                  <AppIcon name="sparkle" size={16} />
                  {t("describe")}
                </Button>
                <Button variant="primary" onClick={() => router.push("/app/automations/new")} data-new-automation>
                  <AppIcon name="plus" size={16} />
                  {t("new")}
                </Button>
              </>
            }
          />
          <div className={styles.bar}>
            <Segmented<Tab>
              label={t("tabsLabel")}
              value={tab}
              onChange={setTab}
              options={[
                { value: "scheduled", label: t("tabScheduled") },
                { value: "events", label: t("tabEvents") },
              ]}
            />
            <Segmented<Filter>
              label={t("filterLabel")}
              value={filter}
              onChange={setFilter}
              options={[
                { value: "active", label: t("filter.active") },
                { value: "paused", label: t("filter.paused") },
                { value: "finished", label: t("filter.finished") },
              ]}
            />
          </div>
          {loadError ? (
            <ErrorNotice text={loadError} onRetry={load} />
          ) : !ready ? (
            <SkeletonRows count={3} />
          ) : rows.length === 0 ? (
            <div className={styles.empty} data-empty={`${tab}.${filter}`}>
              <h2 className={styles.emptyTitle}>{t(`empty.${tab}.${filter}`)}</h2>
              <p className={styles.hint}>{t(`empty.${tab}.body`)}</p>
              <TemplateRows keys={templates} />
            </div>
          ) : (
            <>
              <ul className={styles.list} aria-label={t("listLabel")} data-automation-list>
                {rows.map((a) => (
                  <Row key={a.id} automation={a} onPause={(paused) => void store.patchAutomation(a, { state: paused ? "paused" : "active" }).catch(() => {})} />
                ))}
              </ul>
              <div className={styles.examples}>
                <span className={styles.label}>{t("templates")}</span>
                <div className={styles.chips}>
                  {templates.map((key) => (
                    <Link key={key} href={`/app/automations/new?template=${key}`} className={styles.templateChip} data-template={key}>
                      <AppIcon name={TEMPLATES[key].icon} size={14} />
                      {t(`tpl.${key}.name`)}
                    </Link>
                  ))}
                </div>
              </div>
            </>
          )}
        </section>
      </PageScroll>
    </Page>
  );
}

function TemplateRows({ keys }: { keys: readonly TemplateKey[] }) {
  const t = useTranslations("app.time.automations");
  return (
    <ul className={styles.templates}>
      {keys.map((key) => (
        <li key={key}>
          <Link href={`/app/automations/new?template=${key}`} className={styles.templateRow} data-template={key}>
            <AutomationIcon name={TEMPLATES[key].icon} />
            <span className={styles.rowText}>
              <span className={styles.rowName}>{t(`tpl.${key}.name`)}</span>
              <span className={styles.rowLine}>{t(`tpl.${key}.sub`)}</span>
            </span>
            <AppIcon name="chevron-right" size={16} />
          </Link>
        </li>
      ))}
    </ul>
  );
}

function Row({ automation: a, onPause }: { automation: Automation; onPause: (paused: boolean) => void }) {
  const t = useTranslations("app.time.automations");
  const agents = useAgents();
  const agent = typeof a.agentId === "string" ? agents.byId(a.agentId) : undefined;
  const when = typeof a.triggerText === "string" && a.triggerText ? a.triggerText : describeTrigger(a.trigger as Record<string, unknown>);
  const name = typeof a.name === "string" && a.name ? a.name : t("untitled");
  return (
    <li className={styles.row} data-automation={a.id} data-state={String(a.state ?? "active")}>
      <Link href={`/app/automations/${encodeURIComponent(a.id)}`} className={styles.rowMain}>
        <AutomationIcon name={a.icon} />
        <span className={styles.rowText}>
          <span className={styles.rowName}>{name}</span>
          <span className={styles.rowLine}>
            {when} · {typeof a.error === "string" && a.error ? <span className={styles.errorText}>{a.error}</span> : <NextRun automation={a} />}
          </span>
        </span>
      </Link>
      <StatusBadge status={a.lastStatus} />
      {agent && (
        <Link href={`/app/agents/${encodeURIComponent(agent.id)}`} className={styles.agentChip} data-agent-chip>
          <span aria-hidden="true">{String(agent.emoji ?? "🤖")}</span>
          {agent.name}
        </Link>
      )}
      {!isFinished(a) && <Toggle checked={a.state !== "paused"} onChange={(on) => onPause(!on)} label={t(a.state === "paused" ? "resume" : "pause", { name })} />}
    </li>
  );
}
