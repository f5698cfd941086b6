// One teammate ("/app/work/teammates/:id"): its stage track with the next step, pause, resume,
// stop and retire, and seven tabs: proposals, tasks, scorecard, spaces, budget, delegations and
// digest. Tasks in flight are read again every 3 s while the window shows; the scorecard once
// when they end.

import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useParams, useRouter } from "../../core/router/router";
import { confirmDialog } from "../../kit/confirm";
import { TextInput } from "../../kit/controls";
import { BackLink } from "../../kit/page";
import { useAsync, useBusy, usePoll } from "../async";
import { useWork } from "../context";
import { workMoney, workPercent, workRelativeTime, workShortDate, workUntil } from "../format";
import { WorkAvatar, WorkBadge, WorkButton, WorkEmpty, WorkField, WorkLoader, WorkMeter, WorkPage, WorkSection, WorkSegmented, WorkStat } from "../kit";
import { readSpaces } from "../knowledge/data";
import { SendMeetingDrawer } from "../MeetingBot";
import { refusedSpaces } from "./NewTeammate";
import {
  LADDER,
  PAUSED_KEY,
  TABS,
  activeDelegation,
  agentSummary,
  commaList,
  dateInput,
  dollars,
  endOfLocalDay,
  firstTab,
  nextStage,
  num,
  promotionLine,
  rec,
  recs,
  resumeTarget,
  stageOf,
  str,
  toCents,
  type Tab,
} from "./logic";
import { StagePill } from "./StagePill";
import styles from "./teammates.module.css";

type Rec = Record<string, unknown>;
const TASKS_EVERY_MS = 3_000;
const RELOAD_AFTER_TASK_MS = 2_200;

const remembered = (id: string): string | null => {
  try {
    return localStorage.getItem(PAUSED_KEY + id);
  } catch {
    return null;
  }
};
const remember = (id: string, stage: string | null) => {
  try {
    if (stage === null) localStorage.removeItem(PAUSED_KEY + id);
    else localStorage.setItem(PAUSED_KEY + id, stage);
  } catch {
    // Storage off: resume falls back to its default.
  }
};

/** Tasks in flight that are not proposals keep the list reloading. */
const inFlight = (tasks: Rec[]) => tasks.some((x) => x.proposal !== true && (x.status === "queued" || x.status === "running"));

export default function TeammateDetail() {
  const t = useTranslations("app.work.teammates.detail");
  const id = String(useParams().id ?? "");
  const { client } = useWork();
  const agent = useAsync(() => client.work.agent(id).then(rec), [client, id]);
  return (
    <WorkPage>
      <div data-page="work-teammate">
        <WorkLoader load={agent}>{(a) => <Detail id={id} agent={a} setAgent={(v) => agent.setData(v)} reloadAgent={agent.reload} />}</WorkLoader>
        {agent.error && <BackLink href="/app/work/teammates" label={t("back")} />}
      </div>
    </WorkPage>
  );
}

function Detail({ id, agent, setAgent, reloadAgent }: { id: string; agent: Rec; setAgent: (a: Rec) => void; reloadAgent: () => void }) {
  const t = useTranslations("app.work.teammates.detail");
  const m = useTranslations("app.work.meetings");
  const { client, can, myId, who, toast } = useWork();
  const router = useRouter();
  const busy = useBusy();
  const score = useAsync(() => client.work.scorecard(id).then(rec), [client, id]);
  const tasks = useAsync(() => client.work.tasks(id).then(recs), [client, id]);
  const stage = stageOf(agent.stage);
  const manages = can("agents.manage");
  const waiting = (tasks.data ?? []).filter((x) => x.proposal === true && x.accepted === null);
  const [tab, setTab] = useState<Tab | null>(null);
  const shownTab = tab ?? (tasks.data ? firstTab(agent, myId, manages, waiting.length) : null);
  const [refusedOverride, setRefusedOverride] = useState<string | null>(null);
  const [meeting, setMeeting] = useState(false);
  const fail = (m: string) => void toast(m, "error");

  // Reads the tasks while some run; the scorecard once when they have all finished.
  const running = inFlight(tasks.data ?? []);
  const wasRunning = useRef(false);
  useEffect(() => {
    if (wasRunning.current && !running) score.reload();
    wasRunning.current = running;
  }, [running, score]);
  usePoll(
    async () => {
      const next = recs(await client.work.tasks(id));
      tasks.setData(next);
      return !inFlight(next);
    },
    { everyMs: TASKS_EVERY_MS, pauseWhileHidden: true, active: running },
  );

  const applied = (answer: unknown) => {
    const a = rec(answer);
    if (str(a.id)) setAgent(a);
    else reloadAgent();
    score.reload();
  };

  const moveUp = (to: string, override = false) =>
    busy.run("stage", async () => {
      try {
        applied(await client.work.setStage(id, to, override ? { override: true, reason: "Promoted from the teammate page" } : {}));
        setRefusedOverride(null);
        toast(t("isNow", { stage: t(`stageLower.${to}`) }), "success");
      } catch (err) {
        if (!override && manages) setRefusedOverride(errorMessage(err));
        else fail(errorMessage(err));
      }
    });

  const pause = () =>
    busy.run(
      "pause",
      async () => {
        const from = stage;
        applied(await client.work.setStage(id, "paused"));
        remember(id, from);
        toast(t("isPaused"), "success");
      },
      fail,
    );

  const resume = () =>
    busy.run(
      "resume",
      async () => {
        const target = resumeTarget(remembered(id), can("policy.manage"));
        if ("stage" in target) applied(await client.work.setStage(id, target.stage));
        else applied(rec(await client.work.kill("agent", id, { resume: true })).agent);
        remember(id, null);
        toast(t("backToWork"), "success");
      },
      fail,
    );

  const stopNow = async () => {
    if (!(await confirmDialog({ title: t("stopTitle", { name: str(agent.name) }), body: t("stopBody"), confirmLabel: t("stopNow"), danger: true }))) return;
    await busy.run(
      "stop",
      async () => {
        applied(rec(await client.work.kill("agent", id, { reason: "Stopped from the teammate page" })).agent);
        remember(id, null);
        toast(t("stopped"), "success");
      },
      fail,
    );
  };

  const retire = async () => {
    if (!(await confirmDialog({ title: t("retireTitle", { name: str(agent.name) }), body: t("retireBody"), confirmLabel: t("retire"), danger: true }))) return;
    await busy.run(
      "retire",
      async () => {
        await client.work.deleteAgent(id);
        toast(t("retired"), "success");
        router.push("/app/work/teammates");
      },
      fail,
    );
  };

  const next = stage === "paused" || stage === "retired" ? null : nextStage(stage);
  const line = promotionLine(stage, score.data);
  const lineText =
    line.key === "rule.ready"
      ? t(line.key, { rate: workPercent(line.rate), decided: line.decided })
      : line.key === "rule.needsMore"
        ? t(line.key, { count: line.count, rate: workPercent(line.rate) })
        : line.key === "rule.needsRate"
          ? t(line.key, { rate: workPercent(line.rate) })
          : t(line.key);
  const ladderAt = LADDER.indexOf(stage as (typeof LADDER)[number]);

  return (
    <>
      <BackLink href="/app/work/teammates" label={t("back")} />
      <header className={styles.head}>
        <div className={styles.headTop}>
          <WorkAvatar name={str(agent.name)} agent />
          <div className={styles.cardTitle}>
            <h1 className={styles.title}>{str(agent.name)}</h1>
            <span className={styles.muted}>{t("owner", { name: who(str(agent.ownerId)) })}</span>
          </div>
          <StagePill stage={stage} />
        </div>
        <p className={styles.lede}>{agentSummary(agent)}</p>
        <div className={styles.actions}>
          {/* A paused or retired teammate picks up no action items. */}
          {stage !== "paused" && stage !== "retired" && (
            <WorkButton icon="mic" onClick={() => setMeeting(true)}>
              {m("sendNamed", { name: str(agent.name) })}
            </WorkButton>
          )}
          {stage === "paused" ? (
            <WorkButton kind="primary" icon="play" busy={busy.busy === "resume"} onClick={() => void resume()}>
              {t("resume")}
            </WorkButton>
          ) : (
            stage !== "retired" && (
              <WorkButton icon="stop" busy={busy.busy === "pause"} onClick={() => void pause()}>
                {t("pause")}
              </WorkButton>
            )
          )}
          {stage !== "retired" && stage !== "paused" && (
            <WorkButton kind="danger" busy={busy.busy === "stop"} onClick={() => void stopNow()}>
              {t("stopNow")}
            </WorkButton>
          )}
          {stage !== "retired" && (
            <WorkButton kind="ghost" icon="trash" busy={busy.busy === "retire"} onClick={() => void retire()}>
              {t("retire")}
            </WorkButton>
          )}
        </div>
      </header>
      {meeting && <SendMeetingDrawer agentId={id} onClose={() => setMeeting(false)} />}

      <WorkSection title={t("stage")}>
        <ol className={styles.ladder} data-ladder="">
          {LADDER.map((s, i) => (
            <li key={s} data-mark={ladderAt < 0 ? "todo" : i < ladderAt ? "done" : i === ladderAt ? "current" : "todo"} className={styles.rung}>
              {t(`stageLower.${s}`)}
            </li>
          ))}
        </ol>
        <div className={styles.promote}>
          <span className={styles.muted} data-rule="">
            {lineText}
          </span>
          {next && (
            <WorkButton kind="primary" busy={busy.busy === "stage"} onClick={() => void moveUp(next)}>
              {stage === "draft" ? t("startShadow") : t("moveTo", { stage: t(`stageLower.${next}`) })}
            </WorkButton>
          )}
        </div>
        {refusedOverride && next && (
          <div className={styles.notice} data-override="">
            <span>{refusedOverride}</span>
            <WorkButton kind="danger" size="sm" busy={busy.busy === "stage"} onClick={() => void moveUp(next, true)}>
              {t("override")}
            </WorkButton>
          </div>
        )}
      </WorkSection>

      <div role="tablist" aria-label={t("sections")} className={styles.tabs}>
        {TABS.map((k) => (
          <button key={k} role="tab" type="button" aria-selected={shownTab === k} className={styles.tab} data-tab={k} onClick={() => setTab(k)}>
            {t(`tabs.${k}`, { count: waiting.length })}
          </button>
        ))}
      </div>
      <div role="tabpanel" className={styles.panel} data-panel={shownTab ?? ""}>
        {shownTab === "proposals" && <Proposals id={id} stage={stage} tasks={tasks} onDecided={score.reload} />}
        {shownTab === "tasks" && <Tasks id={id} agent={agent} tasks={tasks} />}
        {shownTab === "scorecard" && <Scorecard score={score} />}
        {shownTab === "spaces" && <Spaces id={id} agent={agent} onSaved={applied} />}
        {shownTab === "budget" && <Budget id={id} agent={agent} onSaved={applied} />}
        {shownTab === "delegations" && <Delegations id={id} />}
        {shownTab === "digest" && <Digest id={id} agent={agent} onSaved={applied} />}
      </div>
    </>
  );
}

type TasksLoad = ReturnType<typeof useAsync<Rec[]>>;

function Proposals({ id, stage, tasks, onDecided }: { id: string; stage: string; tasks: TasksLoad; onDecided: () => void }) {
  const t = useTranslations("app.work.teammates.detail");
  const { client, toast } = useWork();
  const busy = useBusy();
  const list = (tasks.data ?? []).filter((x) => x.proposal === true);
  const waiting = list.filter((x) => x.accepted === null);
  const decide = async (task: Rec, accept: boolean) => {
    const answer = rec(accept ? await client.work.acceptTask(id, str(task.id)) : await client.work.rejectTask(id, str(task.id)));
    tasks.setData((old) => (old ?? []).map((x) => (x.id === task.id ? { ...x, accepted: accept, ...answer } : x)));
    // The promotion line counts decided proposals.
    onDecided();
  };
  const fail = (m: string) => void toast(m, "error");
  const acceptAll = () =>
    busy.run(
      "all",
      async () => {
        let n = 0;
        // One after another; the first failure stops the rest.
        for (const task of waiting) {
          await decide(task, true);
          n++;
        }
        toast(t("acceptedN", { count: n }), "success");
      },
      fail,
    );
  return (
    <WorkSection
      title={t("tabs.proposals", { count: waiting.length })}
      sub={stage === "shadow" ? t("proposalsShadowSub") : t("proposalsSub")}
      actions={
        waiting.length > 1 && (
          <WorkButton size="sm" busy={busy.busy === "all"} onClick={() => void acceptAll()}>
            {t("acceptAll")}
          </WorkButton>
        )
      }
    >
      {list.length === 0 ? (
        <WorkEmpty icon="inbox" title={t("noProposals")} body={stage === "shadow" ? t("noProposalsShadow") : t("noProposalsOther")} />
      ) : (
        <ul className={styles.rows}>
          {list.map((x) => (
            <li key={str(x.id)} className={styles.row} data-proposal={str(x.title)}>
              <span className={styles.rowMain}>
                <span className={styles.name}>{str(x.title)}</span>
                <span className={styles.muted}>{str(x.result)}</span>
              </span>
              {x.accepted === null ? (
                <span className={styles.actions}>
                  <WorkButton size="sm" kind="ghost" busy={busy.busy === `r${str(x.id)}`} onClick={() => void busy.run(`r${str(x.id)}`, () => decide(x, false), fail)}>
                    <span aria-label={t("rejectAria", { title: str(x.title) })}>{t("reject")}</span>
                  </WorkButton>
                  <WorkButton size="sm" kind="primary" busy={busy.busy === `a${str(x.id)}`} onClick={() => void busy.run(`a${str(x.id)}`, () => decide(x, true), fail)}>
                    <span aria-label={t("acceptAria", { title: str(x.title) })}>{t("accept")}</span>
                  </WorkButton>
                </span>
              ) : (
                <WorkBadge tone={x.accepted === true ? "success" : "neutral"}>{x.accepted === true ? t("accepted") : t("rejected")}</WorkBadge>
              )}
            </li>
          ))}
        </ul>
      )}
    </WorkSection>
  );
}

const TASK_STATUS = new Set(["done", "waiting_approval", "failed", "running", "queued", "cancelled"]);

function Tasks({ id, agent, tasks }: { id: string; agent: Rec; tasks: TasksLoad }) {
  const t = useTranslations("app.work.teammates.detail");
  const { client, toast } = useWork();
  const busy = useBusy();
  const [title, setTitle] = useState("");
  const stage = stageOf(agent.stage);
  const off = stage === "paused" || stage === "retired";
  const later = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (later.current && clearTimeout(later.current)), []);
  const send = () =>
    busy.run(
      "send",
      async () => {
        const task = rec(await client.work.createTask(id, { title: title.trim() }));
        setTitle("");
        tasks.setData((old) => [task, ...(old ?? []).filter((x) => x.id !== task.id)]);
        toast(stage === "shadow" ? t("taskAddedShadow") : t("taskSent"), "success");
        if (later.current) clearTimeout(later.current);
        later.current = setTimeout(() => tasks.reload(), RELOAD_AFTER_TASK_MS);
      },
      (m) => void toast(m, "error"),
    );
  const list = tasks.data ?? [];
  return (
    <WorkSection title={t("tabs.tasks")} sub={t("tasksSub")}>
      <form
        className={styles.taskBox}
        onSubmit={(e) => {
          e.preventDefault();
          if (title.trim()) void send();
        }}
      >
        <label htmlFor="tm-task" className="visually-hidden">
          {t("giveNamedTask", { name: str(agent.name) })}
        </label>
        <TextInput id="tm-task" value={title} disabled={off} placeholder={t("giveTask")} onChange={(e) => setTitle(e.target.value)} />
        <WorkButton type="submit" kind="primary" icon="send" disabled={off || !title.trim()} busy={busy.busy === "send"}>
          {t("send")}
        </WorkButton>
      </form>
      {list.length === 0 ? (
        <WorkEmpty icon="inbox" title={t("noTasks")} body={t("noTasksBody")} />
      ) : (
        <ul className={styles.rows} data-tasks="">
          {list.map((x) => (
            <li key={str(x.id)} className={styles.row} data-task={str(x.title)} data-status={str(x.status)}>
              <span className={styles.rowMain}>
                <span className={styles.name}>{str(x.title)}</span>
                <span className={styles.muted}>{workRelativeTime(x.createdAt)}</span>
              </span>
              <WorkBadge tone={x.status === "done" ? "success" : x.status === "failed" ? "danger" : "info"}>
                {TASK_STATUS.has(str(x.status)) ? t(`taskStatus.${str(x.status)}`) : str(x.status)}
              </WorkBadge>
            </li>
          ))}
        </ul>
      )}
    </WorkSection>
  );
}

function Scorecard({ score }: { score: ReturnType<typeof useAsync<Rec>> }) {
  const t = useTranslations("app.work.teammates.detail");
  return (
    <WorkSection title={t("tabs.scorecard")} sub={t("scoreSub")}>
      <WorkLoader load={score}>
        {(s) => (
          <div className={styles.stats} data-scorecard="">
            <WorkStat label={t("tasksCompleted")} value={num(s.tasks)} />
            <WorkStat label={t("acceptRate")} value={workPercent(s.acceptanceRate)} hint={t("ofReviewed", { accepted: num(s.proposalsAccepted), decided: num(s.proposalsDecided) })} />
            <WorkStat label={t("timeSaved")} value={t("hours", { count: num(s.hoursSaved) })} />
            <WorkStat label={t("costPerTask")} value={workMoney(num(s.costPerTaskCents), { exact: true })} />
            <WorkStat label={t("spentThisMonth")} value={t("spentOfBudget", { spent: workMoney(num(s.spentCents)), budget: workMoney(num(s.budgetCents)) })} />
          </div>
        )}
      </WorkLoader>
    </WorkSection>
  );
}

function Spaces({ id, agent, onSaved }: { id: string; agent: Rec; onSaved: (a: unknown) => void }) {
  const t = useTranslations("app.work.teammates.detail");
  const { client, toast, myId } = useWork();
  const busy = useBusy();
  const ownerId = str(agent.ownerId);
  const load = useAsync(async () => {
    const spaces = readSpaces(await client.work.spaces());
    const readable = ownerId === myId ? spaces.filter((s) => s.role !== null).map((s) => s.id) : ((await client.work.spaceIdsFor(ownerId)) as unknown[]).map(String);
    return { spaces, readable: new Set(readable) };
  }, [client, ownerId, myId]);
  const [picked, setPicked] = useState<string[]>(() => (Array.isArray(agent.spaceIds) ? agent.spaceIds.map(String) : []));
  const [refused, setRefused] = useState<string[]>([]);
  const save = () =>
    busy.run("save", async () => {
      try {
        onSaved(await client.work.updateAgent(id, { spaceIds: picked }));
        setRefused([]);
        toast(t("spacesSaved"), "success");
      } catch (err) {
        const ids = refusedSpaces(err);
        if (ids) setRefused(ids);
        toast(errorMessage(err), "error");
      }
    });
  return (
    <WorkSection title={t("tabs.spaces")} sub={agent.spacesNone === true ? t("spacesNone") : undefined}>
      <WorkLoader load={load}>
        {({ spaces, readable }) => (
          <div className={styles.form} data-spaces="">
            {spaces.map((s) => (
              <label key={s.id} className={styles.check} data-space={s.name} data-refused={refused.includes(s.id) || undefined}>
                <input
                  type="checkbox"
                  disabled={!readable.has(s.id)}
                  checked={picked.includes(s.id)}
                  onChange={(e) => setPicked((old) => (e.target.checked ? [...old, s.id] : old.filter((x) => x !== s.id)))}
                />
                <span>{s.name}</span>
                {!readable.has(s.id) && <span className={styles.muted}>{t("spaceNoAccess")}</span>}
                {refused.includes(s.id) && <WorkBadge tone="danger">{t("spaceRefused")}</WorkBadge>}
              </label>
            ))}
            <div>
              <WorkButton kind="primary" busy={busy.busy === "save"} onClick={() => void save()}>
                {t("saveSpaces")}
              </WorkButton>
            </div>
          </div>
        )}
      </WorkLoader>
    </WorkSection>
  );
}

function Budget({ id, agent, onSaved }: { id: string; agent: Rec; onSaved: (a: unknown) => void }) {
  const t = useTranslations("app.work.teammates.detail");
  const { client, toast } = useWork();
  const busy = useBusy();
  const budget = num(agent.budgetCentsMonth);
  const spent = num(agent.spentCentsMonth);
  const [text, setText] = useState(String(budget / 100));
  const [error, setError] = useState<string | null>(null);
  const save = () => {
    const d = dollars(text);
    if (d === null) return setError(t("budgetInvalid"));
    setError(null);
    void busy.run(
      "save",
      async () => {
        onSaved(await client.work.updateAgent(id, { budget: toCents(d) }));
        toast(t("budgetSaved"), "success");
      },
      (m) => void toast(m, "error"),
    );
  };
  return (
    <WorkSection title={t("tabs.budget")} sub={t("budgetSub")}>
      <div className={styles.form} data-budget="">
        <span className={styles.muted}>{t("spentOfBudget", { spent: workMoney(spent), budget: workMoney(budget) })}</span>
        {budget > 0 && <WorkMeter value={spent / budget} label={t("budgetUsed")} />}
        <span className={styles.muted}>{t("left", { amount: workMoney(Math.max(0, budget - spent)) })}</span>
        <WorkField label={t("monthlyBudget")} error={error} htmlFor="tm-budget">
          <TextInput id="tm-budget" inputMode="decimal" value={text} onChange={(e) => setText(e.target.value)} />
        </WorkField>
        <div>
          <WorkButton kind="primary" busy={busy.busy === "save"} onClick={save}>
            {t("saveBudget")}
          </WorkButton>
        </div>
      </div>
    </WorkSection>
  );
}

function Digest({ id, agent, onSaved }: { id: string; agent: Rec; onSaved: (a: unknown) => void }) {
  const t = useTranslations("app.work.teammates.detail");
  const { client, toast } = useWork();
  const busy = useBusy();
  const digest = rec(agent.digest);
  const cadence = (["daily", "weekly", "off"] as const).find((c) => c === digest.cadence) ?? "weekly";
  const channel = (["email", "slack"] as const).find((c) => c === digest.channel) ?? "email";
  const save = (patch: Rec) =>
    busy.run(
      "save",
      async () => {
        onSaved(await client.work.updateAgent(id, { digest: { cadence, channel, ...patch } }));
        toast(t("digestSaved"), "success");
      },
      (m) => void toast(m, "error"),
    );
  const stats = rec(agent.stats);
  return (
    <WorkSection title={t("tabs.digest")} sub={t("digestSub")}>
      <div className={styles.form} data-digest="">
        <span className={styles.fieldLabel}>{t("howOften")}</span>
        <WorkSegmented
          label={t("howOften")}
          value={cadence}
          options={[
            { value: "daily", label: t("daily") },
            { value: "weekly", label: t("weekly") },
            { value: "off", label: t("off") },
          ]}
          onChange={(v) => void save({ cadence: v })}
        />
        <span className={styles.fieldLabel}>{t("where")}</span>
        <WorkSegmented
          label={t("where")}
          value={channel}
          options={[
            { value: "email", label: t("email") },
            { value: "slack", label: "Slack" },
          ]}
          onChange={(v) => void save({ channel: v })}
        />
        <span className={styles.fieldLabel}>{t("whatsIn")}</span>
        <ul className={styles.muted}>
          <li>{t("tasksDoneSoFar", { count: num(stats.tasksDone) })}</li>
          <li>{t("itemsWaitingOnYou", { count: num(stats.waiting) })}</li>
          <li>{t("spendMonth", { amount: workMoney(num(agent.spentCentsMonth)) })}</li>
        </ul>
      </div>
    </WorkSection>
  );
}

function Delegations({ id }: { id: string }) {
  const t = useTranslations("app.work.teammates.detail");
  const { client, toast, who } = useWork();
  const busy = useBusy();
  // Active or past as of when the list was read.
  const load = useAsync(() => client.work.delegations(id).then((v) => ({ list: recs(v), now: Date.now() })), [client, id]);
  const [tools, setTools] = useState("");
  const [scope, setScope] = useState("");
  const [until, setUntil] = useState(() => dateInput(new Date(), 7));
  const [error, setError] = useState<string | null>(null);
  const fail = (m: string) => void toast(m, "error");
  const add = () => {
    const list = commaList(tools);
    if (list.length === 0) return setError(t("toolsRequired"));
    const expiresAt = endOfLocalDay(until);
    if (!expiresAt) return setError(t("untilInvalid"));
    setError(null);
    const scopes = commaList(scope);
    void busy.run(
      "add",
      async () => {
        await client.work.delegate({ agentId: id, tools: list, resources: scopes.length > 0 ? { scope: scopes } : {}, expiresAt });
        setTools("");
        setScope("");
        toast(t("delegationAdded"), "success");
        load.reload();
      },
      fail,
    );
  };
  const revoke = (d: Rec) =>
    busy.run(
      `r${str(d.id)}`,
      async () => {
        await client.work.revokeDelegation(str(d.id));
        toast(t("revoked"), "success");
        load.reload();
      },
      fail,
    );
  return (
    <WorkSection title={t("tabs.delegations")} sub={t("delegationsSub")}>
      <WorkLoader load={load}>
        {({ list, now }) => {
          const active = list.filter((d) => activeDelegation(d, now));
          const past = list.filter((d) => !activeDelegation(d, now));
          const row = (d: Rec, live: boolean) => {
            const scopes = Array.isArray(rec(d.resources).scope) ? (rec(d.resources).scope as unknown[]).map(String) : [];
            return (
              <li key={str(d.id)} className={styles.row} data-delegation={Array.isArray(d.tools) ? d.tools.join(",") : ""} data-live={live || undefined}>
                <span className={styles.rowMain}>
                  <span className={styles.name}>{Array.isArray(d.tools) ? d.tools.join(", ") : ""}</span>
                  <span className={styles.muted}>
                    {t("from", { name: who(str(d.grantedBy)) })} · {scopes.length > 0 ? scopes.join(", ") : t("anyResource")} ·{" "}
                    {live ? t("endsIn", { when: workUntil(d.expiresAt) }) : str(d.revokedAt) ? t("revokedAgo", { when: workRelativeTime(d.revokedAt) }) : t("endedOn", { date: workShortDate(d.expiresAt) })}
                  </span>
                </span>
                {live && (
                  <WorkButton size="sm" kind="ghost" busy={busy.busy === `r${str(d.id)}`} onClick={() => void revoke(d)}>
                    {t("revoke")}
                  </WorkButton>
                )}
              </li>
            );
          };
          return (
            <>
              {list.length === 0 ? (
                <p className={styles.muted}>{t("noDelegations")}</p>
              ) : (
                <ul className={styles.rows} data-delegations="">
                  {active.map((d) => row(d, true))}
                  {past.map((d) => row(d, false))}
                </ul>
              )}
              <form
                className={styles.form}
                data-delegate=""
                onSubmit={(e) => {
                  e.preventDefault();
                  add();
                }}
              >
                <h3 className={styles.name}>{t("delegateAccess")}</h3>
                <WorkField label={t("tools")} help={t("toolsHelp")} error={error} htmlFor="tm-tools">
                  <TextInput id="tm-tools" value={tools} placeholder={t("toolsPlaceholder")} onChange={(e) => setTools(e.target.value)} />
                </WorkField>
                <WorkField label={t("appliesTo")} help={t("optional")} htmlFor="tm-scope">
                  <TextInput id="tm-scope" value={scope} placeholder={t("scopePlaceholder")} onChange={(e) => setScope(e.target.value)} />
                </WorkField>
                <WorkField label={t("until")} htmlFor="tm-until">
                  <TextInput id="tm-until" type="date" value={until} onChange={(e) => setUntil(e.target.value)} />
                </WorkField>
                <div>
                  <WorkButton type="submit" kind="primary" busy={busy.busy === "add"}>
                    {t("delegate")}
                  </WorkButton>
                </div>
              </form>
            </>
          );
        }}
      </WorkLoader>
    </WorkSection>
  );
}
