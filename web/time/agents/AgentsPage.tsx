// /app/agents: what the agents wait on the user for, then every agent as a card (status, summary,
// next check-in, open tasks, today's runs, pause or resume), and the templates to start from.

import { useEffect, useRef, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { AppIcon } from "../../kit/icons";
import { Page, PageHead, PageScroll } from "../../kit/page";
import { ErrorNotice, SkeletonRows } from "../../kit/states";
import type { Agent } from "../agents";
import { useAgents } from "../hooks";
import { byCreated, summaryOf } from "./model";
import { AgentStatus, pastTime, NextCheckin, RunsMeter, TemplateChips, TemplateRows } from "./parts";
import { useAgentActions, useClock } from "./actions";
import styles from "./agents.module.css";

export const NEEDS_YOU_REFETCH_MS = 300;
const NEEDS_YOU_KINDS = ["agent.changed", "automation.run", "automation.changed"] as const;

interface NeedsItem {
  id?: string;
  agentId?: string | null;
  automationId?: string | null;
  sessionId?: string | null;
  question?: string | null;
  name?: string | null;
  emoji?: string | null;
}

const needsHref = (item: NeedsItem) =>
  item.sessionId ? `/app?s=${encodeURIComponent(item.sessionId)}` : item.agentId ? `/app/agents/${encodeURIComponent(item.agentId)}` : item.automationId ? `/app/automations/${encodeURIComponent(item.automationId)}` : null;

/** The needs-you list: asked on arrival, then 300 ms after each live change and a reconnection. */
function useNeedsYou(): NeedsItem[] {
  const { client, onEvent, onReconnect } = useApp();
  const [items, setItems] = useState<NeedsItem[]>([]);
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const fetchNow = () =>
      client.agents.needsYou().then(
        (list) => live && setItems((list as unknown[]).filter((i): i is NeedsItem => isPlainObject(i))),
        () => {},
      );
    const soon = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void fetchNow(), NEEDS_YOU_REFETCH_MS);
    };
    void fetchNow();
    const offs = [...NEEDS_YOU_KINDS.map((kind) => onEvent(kind, soon)), onReconnect(soon)];
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      for (const off of offs) off();
    };
  }, [client, onEvent, onReconnect]);
  return items;
}

export function AgentsPage() {
  const t = useTranslations("app.agents");
  const router = useRouter();
  const { agents, loaded, error, store } = useAgents();
  const needs = useNeedsYou();
  const now = useClock();
  const sorted = [...agents].sort(byCreated);
  const state = error && !loaded ? "error" : loaded ? "ready" : "loading";
  return (
    <Page>
      <PageScroll wide>
        <section data-page="agents" data-state={state} aria-labelledby="agents-title">
          <PageHead
            title={<span id="agents-title">{t("title")}</span>}
            lead={t("description")}
            actions={
              <Button variant="primary" onClick={() => router.push("/app/agents/new")} data-new-agent>
                <AppIcon name="plus" size={16} />
                {t("new")}
              </Button>
            }
          />
          {needs.length > 0 && (
            <section aria-labelledby="agents-needs" data-needs-you>
              <h2 id="agents-needs" className={styles.blockTitle}>
                {t("needsYou")}
              </h2>
              <ul className={styles.needs}>
                {needs.map((item, i) => {
                  const href = needsHref(item);
                  const name = item.name || t("fallbackName");
                  const body = (
                    <>
                      <span className={styles.emoji} aria-hidden="true">
                        {item.emoji || "🤖"}
                      </span>
                      <span className={styles.nameBox}>
                        <span className={styles.name}>{name}</span>
                        <span className={styles.role}>{item.question || t("needsYouNoQuestion", { name })}</span>
                      </span>
                    </>
                  );
                  return (
                    <li key={item.id ?? i} data-needs-item={item.agentId ?? ""}>
                      {href ? (
                        <Link href={href} className={styles.needsItem}>
                          {body}
                        </Link>
                      ) : (
                        <div className={styles.needsItem}>{body}</div>
                      )}
                    </li>
                  );
                })}
              </ul>
            </section>
          )}
          {state === "error" ? (
            <ErrorNotice text={error || t("loadError")} onRetry={() => void store.load(true)} />
          ) : state === "loading" ? (
            <SkeletonRows count={3} />
          ) : sorted.length === 0 ? (
            <div className={styles.empty} data-empty>
              <h2 className={styles.emptyTitle}>{t("emptyTitle")}</h2>
              <p className={styles.hint}>{t("emptyBody")}</p>
              <TemplateRows />
            </div>
          ) : (
            <>
              <h2 className={styles.blockTitle}>{t("yours")}</h2>
              <ul className={styles.grid} aria-label={t("listLabel")} data-agent-list>
                {sorted.map((a) => (
                  <AgentCard key={a.id} agent={a} now={now} />
                ))}
              </ul>
              <h2 className={styles.blockTitle}>{t("startFrom")}</h2>
              <TemplateChips />
            </>
          )}
        </section>
      </PageScroll>
    </Page>
  );
}

export function SummaryLine({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const s = summaryOf(agent);
  const name = agent.name || t("fallbackName");
  const text = s.kind === "working" ? t("workingOn", { what: s.what }) : s.kind === "never" ? t("neverBody", { name }) : s.text;
  return (
    <p className={styles.summary} data-summary={s.kind}>
      {text}
    </p>
  );
}

function AgentCard({ agent, now }: { agent: Agent; now: number }) {
  const t = useTranslations("app.agents");
  const actions = useAgentActions(agent);
  const ref = useRef<HTMLLIElement>(null);
  const name = agent.name || t("fallbackName");
  const paused = agent.state === "paused";
  const needs = isPlainObject(agent.needsYou) ? agent.needsYou : null;
  const last = typeof agent.lastActiveAt === "string" ? agent.lastActiveAt : null;
  const open = typeof agent.openTasks === "number" ? agent.openTasks : 0;
  return (
    <li ref={ref} className={styles.card} data-agent={agent.id} data-agent-status={String(agent.status ?? "")}>
      <div className={styles.cardHead}>
        <Link href={`/app/agents/${encodeURIComponent(agent.id)}`} className={styles.cardLink}>
          <span className={styles.emoji} aria-hidden="true">
            {String(agent.emoji ?? "🤖")}
          </span>
          <span className={styles.nameBox}>
            <span className={styles.name}>{name}</span>
            <span className={styles.role}>{typeof agent.role === "string" && agent.role ? agent.role : t("noRole")}</span>
          </span>
        </Link>
        <AgentStatus agent={agent} />
      </div>
      <SummaryLine agent={agent} />
      <dl className={styles.facts}>
        <div>
          <dt>{t("fact.next")}</dt>
          <dd>
            <NextCheckin agent={agent} now={now} />
          </dd>
        </div>
        <div>
          <dt>{t("fact.tasks")}</dt>
          <dd>{t("tasksOpen", { count: open })}</dd>
        </div>
        <div>
          <dt>{t("fact.today")}</dt>
          <dd>
            <RunsMeter agent={agent} />
          </dd>
        </div>
      </dl>
      <div className={styles.cardFoot}>
        <span>{agent.capReached === true ? t("cardCapped") : last ? t("lastActive", { when: pastTime(last, now) }) : t("lastActiveNever")}</span>
        <span className={styles.cardActions}>
          {agent.status === "needs_you" && needs && typeof needs.sessionId === "string" && (
            <Link href={`/app?s=${encodeURIComponent(needs.sessionId)}`} className={styles.link} aria-label={t("openChatFor", { name })} data-open-chat>
              {t("openChat")}
            </Link>
          )}
          <Button size="sm" variant="plain" onClick={() => void (paused ? actions.resume() : actions.pause())} aria-label={t(paused ? "resumeName" : "pauseName", { name })} data-pause={paused ? "resume" : "pause"}>
            {t(paused ? "resume" : "pause")}
          </Button>
        </span>
      </div>
    </li>
  );
}

