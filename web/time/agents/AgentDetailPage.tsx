// /app/agents/:id: one agent with its actions, notes, what it does now, a composer that gives it
// a task or a message, and its activity, tasks, routines, memory and settings in tabs; for the id
// "new", the page that creates one from a template.

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { relativeTime } from "../../core/format";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useParams, useRouter, useSearchParams } from "../../core/router/router";
import { AGENT_MEMORY_MAX } from "../../core/schemas/constants";
import { useApp } from "../../core/session/context";
import { Button, IconButton } from "../../kit/Button";
import { AppIcon } from "../../kit/icons";
import { MenuItem, PopupMenu } from "../../kit/menu";
import { BackLink, Page, PageHead, PageScroll } from "../../kit/page";
import { ErrorNotice, LoadingSpinner, Notice } from "../../kit/states";
import type { Agent } from "../agents";
import { useAgents, useTime } from "../hooks";
import { AgentTaskPanel } from "../tasks/AgentTaskPanel";
import { TaskScopeProvider } from "../tasks/scope";
import { useAgentActions, useClock } from "./actions";
import { ActivityTab, RoutinesTab } from "./tabs";
import { COMPOSER_MAX, TABS, agentOf, charCount, checkinKey, firstProblem, formOf, inputOf, isTemplateKey, memorySavable, newForm, settingsPatch, tabOf, todoOf, type AgentForm, type Problem, type Tab } from "./model";
import { AgentFields, AgentStatus, pastTime, NextCheckin, RunsMeter, TemplateRows, fieldId } from "./parts";
import styles from "./agents.module.css";

export const TODO_REFRESH_MS = 300;
export const WAKE_REFRESH_MS = 150;

export function AgentDetailPage() {
  const id = String(useParams().id ?? "");
  return id === "new" ? <CreatePage /> : <DetailPage key={id} id={id} />;
}

function useProblemFocus(problem: Problem | null) {
  useEffect(() => {
    if (!problem) return;
    const el = document.getElementById(fieldId(problem));
    el?.focus();
    el?.scrollIntoView?.({ block: "center" });
  }, [problem]);
}

function CreatePage() {
  const t = useTranslations("app.agents");
  const query = useSearchParams();
  const router = useRouter();
  const { client, toast } = useApp();
  const { store } = useAgents();
  const template = query.get("template");
  const key = isTemplateKey(template) ? template : null;
  const [form, setForm] = useState<AgentForm>(() => newForm(key, t));
  const [problem, setProblem] = useState<Problem | null>(null);
  const [busy, setBusy] = useState(false);
  useProblemFocus(problem);
  // Choosing another template starts its form afresh.
  const [formKey, setFormKey] = useState(key);
  if (formKey !== key) {
    setFormKey(key);
    setForm(newForm(key, t));
  }

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const found = firstProblem(form);
    setProblem(found);
    if (found) return;
    setBusy(true);
    try {
      const made = agentOf(await client.agents.create(inputOf(form)));
      if (!made) throw new Error(t("loadError"));
      store.upsert(made);
      toast(t("created", { name: made.name || t("fallbackName") }), "success");
      router.replace(`/app/agents/${encodeURIComponent(made.id)}`);
    } catch (err) {
      toast(errorMessage(err), "error");
      setBusy(false);
    }
  };

  return (
    <Page>
      <PageScroll>
        <form data-page="agent-new" onSubmit={submit} noValidate>
          <PageHead back={<BackLink href="/app/agents" />} title={t("newTitle")} lead={t("newDescription")} />
          <h2 className={styles.blockTitle}>{t("startFrom")}</h2>
          <TemplateRows current={key} />
          <div className={styles.gap} />
          <AgentFields form={form} onChange={setForm} problem={problem} />
          <div className={styles.footer}>
            <Button variant="plain" onClick={() => router.push("/app/agents")}>
              {t("cancel")}
            </Button>
            <Button variant="primary" type="submit" disabled={busy} data-create>
              {t("create")}
            </Button>
          </div>
        </form>
      </PageScroll>
    </Page>
  );
}

function DetailPage({ id }: { id: string }) {
  const t = useTranslations("app.agents");
  const { client } = useApp();
  const agents = useAgents();
  const held = agents.byId(id);
  const [loaded, setLoaded] = useState<Agent | null>(null);
  const [failure, setFailure] = useState<{ gone: boolean; text: string } | null>(null);
  const agent = held ?? loaded;

  const load = () => {
    client.agents.get(id).then(
      (answer) => {
        const record = agentOf(answer);
        if (!record) return setFailure({ gone: true, text: "" });
        setLoaded(record);
      },
      (err: unknown) => setFailure({ gone: err instanceof AmbrelApiError && err.status === 404, text: errorMessage(err) }),
    );
  };
  useEffect(() => {
    // Only when the list does not have it (once it has loaded).
    if (!held && agents.loaded) load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, agents.loaded]);

  if (!agent) {
    return (
      <Page>
        <PageScroll>
          <section data-page="agent" data-state={failure ? (failure.gone ? "gone" : "error") : "loading"}>
            <PageHead back={<BackLink href="/app/agents" />} title={failure?.gone ? t("goneTitle") : t("title")} lead={failure?.gone ? t("goneBody") : undefined} />
            {failure?.gone ? (
              <Link href="/app/agents" className={styles.link} data-all-agents>
                {t("goneAction")}
              </Link>
            ) : failure ? (
              <ErrorNotice
                text={failure.text || t("loadOneError")}
                onRetry={() => {
                  setFailure(null);
                  load();
                }}
              />
            ) : (
              <LoadingSpinner />
            )}
          </section>
        </PageScroll>
      </Page>
    );
  }
  return <AgentView agent={agent} />;
}

function AgentView({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const router = useRouter();
  const query = useSearchParams();
  const actions = useAgentActions(agent);
  const now = useClock();
  const [menu, setMenu] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const name = agent.name || t("fallbackName");
  const paused = agent.state === "paused";
  const working = agent.status === "working";
  const tab = tabOf(query.get("tab"));
  // A tab is built the first time it is shown and kept.
  const [built, setBuilt] = useState<Set<Tab>>(() => new Set([tab]));
  if (!built.has(tab)) setBuilt(new Set(built).add(tab));
  const base = `/app/agents/${encodeURIComponent(agent.id)}`;
  const choose = (next: Tab) => router.replace(next === "activity" ? base : `${base}?tab=${next}`, { scroll: false });
  const tabButtons = useRef<(HTMLButtonElement | null)[]>([]);
  const onTabKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const at = (TABS.indexOf(tab) + (e.key === "ArrowRight" ? 1 : TABS.length - 1)) % TABS.length;
    choose(TABS[at] ?? "activity");
    tabButtons.current[at]?.focus();
  };

  const needs = isPlainObject(agent.needsYou) ? agent.needsYou : null;
  const live = working && isPlainObject(agent.liveRun) ? agent.liveRun : null;
  const limit = typeof agent.dailyRuns === "number" ? agent.dailyRuns : 24;
  const counts: Partial<Record<Tab, number>> = { tasks: typeof agent.openTasks === "number" ? agent.openTasks : undefined, routines: typeof agent.routines === "number" ? agent.routines : undefined };

  return (
    <Page>
      <PageScroll>
        <section data-page="agent" data-state="ready" data-agent-id={agent.id} data-agent-status={String(agent.status ?? "")}>
          <PageHead
            back={<BackLink href="/app/agents" />}
            title={
              <span className={styles.titleRow}>
                <span className={styles.bigEmoji} aria-hidden="true">
                  {String(agent.emoji ?? "🤖")}
                </span>
                {name}
                <AgentStatus agent={agent} />
              </span>
            }
            lead={typeof agent.role === "string" && agent.role ? agent.role : t("noRole")}
            actions={
              <>
                {working && (
                  <Button variant="danger" onClick={() => void actions.stop()} title={t("stopHint")} data-stop>
                    {t("stop")}
                  </Button>
                )}
                {!paused && (
                  <Button variant="primary" onClick={() => void actions.wake()} title={t("wakeHint")} disabled={working} data-wake>
                    {t("wake")}
                  </Button>
                )}
                <Button variant="plain" onClick={() => void (paused ? actions.resume() : actions.pause())} data-pause={paused ? "resume" : "pause"}>
                  {t(paused ? "resume" : "pause")}
                </Button>
                <IconButton label={t("more")} ref={menuButton} onClick={() => setMenu(true)} aria-haspopup="menu" data-more>
                  <AppIcon name="more" size={18} />
                </IconButton>
                <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={menuButton} label={t("more")}>
                  <MenuItem
                    tone="danger"
                    onSelect={() =>
                      void actions.remove().then((ok) => {
                        if (ok) router.push("/app/agents");
                      })
                    }
                  >
                    {t("deleteAgent")}
                  </MenuItem>
                </PopupMenu>
              </>
            }
          />
          <div className={styles.notes}>
            {paused && (
              <Notice tone="info">
                <span data-note="paused">{t("pausedNote", { name })}</span>
              </Notice>
            )}
            {!paused && agent.status === "needs_you" && needs && (
              <Notice
                tone="warning"
                action={
                  typeof needs.sessionId === "string" && needs.sessionId ? (
                    <Link href={`/app?s=${encodeURIComponent(needs.sessionId)}`} className={styles.link} data-open-chat>
                      {t("openChat")}
                    </Link>
                  ) : undefined
                }
              >
                <span data-note="needs">
                  {t("needsNote", { name })} {typeof needs.question === "string" ? needs.question : ""}
                </span>
              </Notice>
            )}
            {!paused && agent.capReached === true && (
              <Notice
                tone="warning"
                action={
                  <Button size="sm" variant="plain" onClick={() => choose("settings")} data-change-limit>
                    {t("capAction")}
                  </Button>
                }
              >
                <span data-note="cap">{t("capNote", { name, limit })}</span>
              </Notice>
            )}
          </div>
          <div className={styles.now} data-now>
            <div className={styles.nowLine}>
              {live ? (
                <>
                  <p className={styles.nowText} data-now-live>
                    {t("workingOn", { what: String(live.title ?? "") })} · {t("started", { when: pastTime(live.startedAt, now) })}
                  </p>
                  {typeof live.sessionId === "string" && (
                    <Link href={`/app?s=${encodeURIComponent(live.sessionId)}`} className={styles.link}>
                      {t("openChat")}
                    </Link>
                  )}
                </>
              ) : typeof agent.lastSummary === "string" && agent.lastSummary ? (
                <p className={styles.nowText} data-now-summary>
                  {agent.lastSummary}
                  {typeof agent.lastActiveAt === "string" && ` · ${t("lastActive", { when: pastTime(agent.lastActiveAt, now) })}`}
                </p>
              ) : (
                <p className={styles.nowText}>{t("neverBody", { name })}</p>
              )}
            </div>
            <dl className={styles.facts}>
              <div>
                <dt>{t("fact.next")}</dt>
                <dd data-fact="next">
                  <NextCheckin agent={agent} now={now} />
                </dd>
              </div>
              <div>
                <dt>{t("fact.checkin")}</dt>
                <dd>{t(`checkin.${checkinKey(agent.checkinMin)}`)}</dd>
              </div>
              <div>
                <dt>{t("fact.tasks")}</dt>
                <dd>{t("tasksOpen", { count: counts.tasks ?? 0 })}</dd>
              </div>
              <div>
                <dt>{t("fact.today")}</dt>
                <dd>
                  <RunsMeter agent={agent} />
                </dd>
              </div>
            </dl>
          </div>
          <Composer agent={agent} onSeeTasks={() => choose("tasks")} />
          <div role="tablist" aria-label={t("tabsLabel")} className={styles.tabs} onKeyDown={onTabKey}>
            {TABS.map((k, i) => (
              <button
                key={k}
                ref={(el) => {
                  tabButtons.current[i] = el;
                }}
                type="button"
                role="tab"
                id={`agent-tab-${k}`}
                aria-selected={tab === k}
                aria-controls={`agent-panel-${k}`}
                tabIndex={tab === k ? 0 : -1}
                className={styles.tab}
                onClick={() => choose(k)}
                data-tab={k}
              >
                {t(`tab.${k}`)}
                {counts[k] !== undefined && counts[k] > 0 && <span className={styles.count}>{counts[k]}</span>}
              </button>
            ))}
          </div>
          {TABS.filter((k) => built.has(k) || k === tab).map((k) => (
            <div key={k} role="tabpanel" id={`agent-panel-${k}`} aria-labelledby={`agent-tab-${k}`} hidden={tab !== k} className={styles.panel} data-panel={k}>
              {k === "activity" && <ActivityTab agent={agent} />}
              {k === "tasks" && (
                <TaskScopeProvider>
                  <AgentTaskPanel agent={agent} />
                </TaskScopeProvider>
              )}
              {k === "routines" && <RoutinesTab agent={agent} />}
              {k === "memory" && <MemoryTab agent={agent} />}
              {k === "settings" && <SettingsTab agent={agent} />}
            </div>
          ))}
        </section>
      </PageScroll>
    </Page>
  );
}

function Composer({ agent, onSeeTasks }: { agent: Agent; onSeeTasks: () => void }) {
  const t = useTranslations("app.agents");
  const { toast } = useApp();
  const { store: time } = useTime();
  const agents = useAgents();
  const actions = useAgentActions(agent);
  const [text, setText] = useState("");
  const name = agent.name || t("fallbackName");
  const paused = agent.state === "paused";
  const capped = agent.capReached === true;

  const addTask = async () => {
    if (!text.trim()) return;
    const { title, notes } = todoOf(text);
    setText("");
    const made = await time.addTodo({ title, agentId: agent.id, ...(notes ? { notes } : {}) });
    agents.store.refreshSoon(TODO_REFRESH_MS);
    if (!made) return;
    toast(paused ? t("taskAddedPaused", { name }) : t("taskAdded", { name }), "success", { action: { label: t("seeTasks"), onClick: onSeeTasks } });
  };
  const tell = async () => {
    const words = text.trim();
    if (!words || paused) return;
    if (await actions.wake(words)) setText("");
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    void addTask();
  };
  return (
    <div className={styles.composer} data-composer>
      <textarea
        className={styles.composerBox}
        value={text}
        maxLength={COMPOSER_MAX}
        rows={1}
        placeholder={t("composerPlaceholder", { name })}
        aria-label={t("composerPlaceholder", { name })}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
        data-composer-box
      />
      <div className={styles.composerFoot}>
        <p className={styles.hint}>{paused ? t("composerHintPaused", { name }) : capped ? t("composerHintCapped", { name }) : t("composerHint")}</p>
        <span className={styles.cardActions}>
        <Button size="sm" variant="plain" onClick={() => void addTask()} disabled={!text.trim()} data-add-task>
          {t("addTask")}
        </Button>
        <Button size="sm" variant="primary" onClick={() => void tell()} disabled={!text.trim() || paused} title={paused ? t("tellPaused", { name }) : t("tellHint", { name })} data-tell>
          {t("tell")}
        </Button>
        </span>
      </div>
    </div>
  );
}

function MemoryTab({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const { client, toast } = useApp();
  const { store } = useAgents();
  const saved = typeof agent.memory === "string" ? agent.memory : "";
  const [base, setBase] = useState(saved);
  const [text, setText] = useState(saved);
  const [busy, setBusy] = useState(false);
  const dirty = text !== base;
  // Notes changed on the service: taken as they are unless the user is editing.
  const [seen, setSeen] = useState(saved);
  if (seen !== saved) {
    setSeen(saved);
    if (!dirty) {
      setBase(saved);
      setText(saved);
    }
  }
  const newer = dirty && saved !== base;
  const count = charCount(text);
  const name = agent.name || t("fallbackName");
  const when = typeof agent.memoryUpdatedAt === "string" ? relativeTime(agent.memoryUpdatedAt) : null;
  const save = async () => {
    if (!memorySavable(text, saved, AGENT_MEMORY_MAX)) return;
    setBusy(true);
    try {
      const next = agentOf(await client.agents.update(agent.id, { memory: text }));
      if (next) store.upsert(next);
      setBase(text);
      toast(t("memorySaved"), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className={styles.form} data-memory>
      <p className={styles.hint}>{t("memoryLead", { name })}</p>
      {newer && (
        <Notice
          tone="warning"
          action={
            <Button
              size="sm"
              variant="plain"
              onClick={() => {
                setBase(saved);
                setText(saved);
              }}
              data-memory-load
            >
              {t("memoryLoad")}
            </Button>
          }
        >
          <span data-memory-newer>{t("memoryNewer", { name })}</span>
        </Notice>
      )}
      <label className={styles.label} htmlFor="agent-memory">
        {t("memoryLabel")}
      </label>
      <textarea id="agent-memory" className={`${styles.select} ${styles.memoryBox}`} value={text} placeholder={t("memoryPlaceholder")} onChange={(e) => setText(e.target.value)} aria-describedby="agent-memory-count" />
      <div className={styles.memoryFoot}>
        <span id="agent-memory-count" className={count > AGENT_MEMORY_MAX ? styles.over : styles.hint} data-memory-count={count}>
          {t("memoryCount", { count: count.toLocaleString(), max: AGENT_MEMORY_MAX.toLocaleString() })}
        </span>
        <span className={styles.hint}>{when ? (agent.memoryBy === "agent" ? t("memoryByAgent", { name, when }) : t("memoryByYou", { when })) : t("memoryNever")}</span>
        <Button variant="primary" onClick={() => void save()} disabled={busy || !memorySavable(text, saved, AGENT_MEMORY_MAX)} data-memory-save>
          {t("save")}
        </Button>
      </div>
    </div>
  );
}

function SettingsTab({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const { client, toast } = useApp();
  const { store } = useAgents();
  const start = formOf(agent);
  const [form, setForm] = useState<AgentForm>(start);
  const [edited, setEdited] = useState(false);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [busy, setBusy] = useState(false);
  useProblemFocus(problem);
  const startKey = JSON.stringify(start);
  // The agent changed on the service and the user has not edited: the form follows it.
  const [seenKey, setSeenKey] = useState(startKey);
  if (seenKey !== startKey) {
    setSeenKey(startKey);
    if (!edited) setForm(start);
  }
  const differs = JSON.stringify(form) !== startKey;
  const change = (next: AgentForm) => {
    setForm(next);
    setEdited(true);
  };
  const save = async (e: FormEvent) => {
    e.preventDefault();
    const found = firstProblem(form);
    setProblem(found);
    if (found) return;
    const patch = settingsPatch(agent, form);
    if (Object.keys(patch).length === 0) return;
    setBusy(true);
    try {
      const next = agentOf(await client.agents.update(agent.id, patch));
      if (next) store.upsert(next);
      setEdited(false);
      toast(t("saved"), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <form onSubmit={save} noValidate data-settings>
      <AgentFields form={form} onChange={change} problem={problem} />
      <div className={styles.footer}>
        <Button
          variant="plain"
          disabled={!differs}
          onClick={() => {
            setForm(formOf(agent));
            setEdited(false);
            setProblem(null);
          }}
          data-revert
        >
          {t("revert")}
        </Button>
        <Button variant="primary" type="submit" disabled={!differs || busy} data-save>
          {t("save")}
        </Button>
      </div>
    </form>
  );
}
