// One workflow ("/app/work/workflows/:id"): its status, version, teammate and owner; dry runs and
// live runs with an optional sample input; the graph showing the latest live run (or the dry run
// on screen); what it costs; and its history, each run opening in a drawer with its steps,
// evidence and Replay. Managers — who create workflows and own this one, or manage agents —
// run and switch it; others read.

import { useEffect, useState } from "react";
import { isPlainObject } from "../core/guards";
import { useTranslations } from "../core/i18n/provider";
import { useParams } from "../core/router/router";
import { useApp } from "../core/session/context";
import { TextArea } from "../kit/controls";
import { AppIcon } from "../kit/icons/app";
import { StatusDot, type Tone } from "../kit/states";
import { useAsync, useBusy, usePoll } from "./async";
import { useWork } from "./context";
import { workMoney, workRelativeTime } from "./format";
import { lookUp } from "./i18n";
import { CopyField, WorkBadge, WorkButton, WorkDrawer, WorkEmpty, WorkError, WorkField, WorkLoader, WorkPage, WorkPageHeader, WorkSection } from "./kit";
import { WorkflowGraph } from "./WorkflowGraph";
import { WorkflowStatus, triggerKind } from "./WorkflowsPage";
import { parseSample, runError, runStatusLabel, runStatusTone, runSteps, templateVariables, type RunStep } from "./workflows";
import styles from "./workflows.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const recOf = (answer: unknown, key: string): Rec | null => (isPlainObject(answer) ? (isPlainObject(answer[key]) ? answer[key] : answer) : null);
const EXAMPLE = '{"question": "…"}';
/** While an open run is still moving, it is read again this often. */
const RUN_POLL_MS = 2_000;
const STEP_TONES: Readonly<Record<string, Tone>> = Object.freeze(
  Object.assign(Object.create(null), { running: "accent", retrying: "accent", done: "success", failed: "danger", waiting: "warning", skipped: "neutral", pending: "neutral" }),
);

/** `startRun` answers a run, or {dryRun: true, run} for a dry one. */
export function isDryRun(answer: unknown): answer is { dryRun: true; run: Rec } {
  return isPlainObject(answer) && answer.dryRun === true && isPlainObject(answer.run);
}

interface Loaded {
  wf: Rec;
  estimate: Rec | null;
  runs: Rec[];
}

export default function WorkflowDetail() {
  const id = String(useParams().id ?? "");
  const { client } = useWork();
  const load = useAsync<Loaded>(async () => {
    const [wf, estimate, runs] = await Promise.all([
      client.work.workflow(id),
      client.work.estimate(id).then((e) => (isPlainObject(e) ? e : null), () => null),
      client.work.runs(id, 20),
    ]);
    return { wf: recOf(wf, "workflow") ?? {}, estimate, runs: Array.isArray(runs) ? runs.filter(isPlainObject) : [] };
  }, [client, id]);
  return (
    <WorkPage wide>
      <div data-page="work-workflow">
        <WorkLoader load={load}>{(data) => <Detail data={data} reload={load.reload} setData={load.setData} />}</WorkLoader>
      </div>
    </WorkPage>
  );
}

function Detail({ data, reload, setData }: { data: Loaded; reload: () => void; setData: (u: (old: Loaded | undefined) => Loaded) => void }) {
  const t = useTranslations("app.work.workflows.detail");
  const { client, can, myId, who, toast } = useWork();
  const busy = useBusy();
  const { wf, estimate, runs } = data;
  const wfId = str(wf.id);
  const manages = (can("workflows.create") && str(wf.ownerId) === myId) || can("agents.manage");
  const active = wf.status === "active";
  const [sample, setSample] = useState("");
  const [sampleError, setSampleError] = useState<string | null>(null);
  const [dry, setDry] = useState<Rec | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [openRun, setOpenRun] = useState<string | null>(null);
  const fail = (message: string) => void toast(message, "error");

  const latestLive = runs.find((r) => r.mode !== "dry") ?? null;
  const shown = dry ?? latestLive;
  const steps = shown ? runSteps(wf, shown) : [];
  const statuses = Object.fromEntries(steps.map((s) => [s.id, s.status]));
  const step = selected ? (steps.find((s) => s.id === selected) ?? null) : null;

  const setStatus = (status: "active" | "paused") =>
    void busy.run(
      "status",
      async () => {
        const answer = recOf(await client.work.updateWorkflow(wfId, { status }), "workflow");
        setData((old) => ({ ...(old ?? data), wf: { ...wf, ...(answer ?? {}), status } }));
        toast(status === "active" ? t("isOn") : t("isPaused"), "success");
      },
      fail,
    );

  const start = (mode: "dry" | "live") => {
    const parsed = parseSample(sample);
    if (!parsed.ok) return setSampleError(parsed.error === "invalid" ? t("sampleInvalid") : t("sampleNotObject", { example: EXAMPLE }));
    setSampleError(null);
    void busy.run(
      mode,
      async () => {
        const answer = await client.work.startRun(wfId, { mode, payload: parsed.payload });
        if (isDryRun(answer)) {
          setDry(answer.run);
          setSelected(null);
        } else {
          const run = recOf(answer, "run") ?? {};
          setDry(null);
          setOpenRun(str(run.id) || null);
          toast(run.status === "waiting" ? t("runWaiting") : t("runStarted"), "success");
        }
        reload();
      },
      fail,
    );
  };

  const agentId = str(wf.agentId);
  const variables = templateVariables(isPlainObject(wf.graph) ? wf.graph.nodes : []);
  return (
    <>
      <WorkPageHeader
        back={{ href: "/app/work/workflows", label: t("back") }}
        title={str(wf.name)}
        lede={
          <span className={styles.meta} data-wf-meta="">
            <WorkflowStatus status={wf.status} />
            {num(wf.version) !== null && <span>v{num(wf.version)}</span>}
            {agentId && <span>{t("metaAgent", { name: who(agentId, t("itsTeammate")) })}</span>}
            {str(wf.ownerId) && <span>{t("metaOwner", { name: who(str(wf.ownerId)) })}</span>}
          </span>
        }
        actions={
          manages && (
            <div className={styles.actions}>
              <WorkButton icon="eye" busy={busy.busy === "dry"} disabled={busy.busy !== null} onClick={() => start("dry")}>
                {t("dryRun")}
              </WorkButton>
              {active && (
                <WorkButton kind="primary" icon="play" busy={busy.busy === "live"} disabled={busy.busy !== null} onClick={() => start("live")}>
                  {t("runNow")}
                </WorkButton>
              )}
              <WorkButton kind={active ? "ghost" : "primary"} busy={busy.busy === "status"} disabled={busy.busy !== null} onClick={() => setStatus(active ? "paused" : "active")}>
                {active ? t("pause") : t("turnOn")}
              </WorkButton>
            </div>
          )
        }
      />
      <div className={styles.columns}>
        <div className={styles.column}>
          {manages && (
            <WorkField label={t("sampleLabel")} htmlFor="wf-sample" help={variables.length ? t("webhookFields", { fields: variables.join(", ") }) : t("sampleHelp")} error={sampleError}>
              <TextArea
                id="wf-sample"
                rows={3}
                value={sample}
                className={styles.mono}
                placeholder={EXAMPLE}
                aria-invalid={sampleError ? true : undefined}
                onChange={(e) => setSample(e.target.value)}
                data-wf-sample=""
              />
            </WorkField>
          )}
          {triggerKind(wf) === "webhook" && str(wf.webhookUrl) && (
            <WorkField label={t("webhookUrl")} htmlFor="wf-hook" help={active ? t("webhookHelp") : t("webhookHelpOff")}>
              <CopyField value={str(wf.webhookUrl)} label={t("webhookUrl")} />
            </WorkField>
          )}
          <WorkSection title={t("stepsOf", { count: isPlainObject(wf.graph) && Array.isArray(wf.graph.nodes) ? wf.graph.nodes.length : 0 })}>
            <WorkflowGraph graph={wf.graph} statuses={statuses} selected={selected} onSelect={(n) => setSelected((s) => (s === n ? null : n))} />
            <div className={styles.stepPanel} data-wf-step="">
              {step ? (
                <>
                  <h3 className={styles.panelTitle}>{dry ? t("selectDry") : t("selectLive")}</h3>
                  <StepView step={step} dry={!!dry} />
                </>
              ) : (
                <p className={styles.muted}>{t("selectPrompt")}</p>
              )}
            </div>
          </WorkSection>
          {dry && (
            <WorkSection
              title={t("drawerDry")}
              sub={t("dryRunSub")}
              actions={
                <WorkButton kind="ghost" size="sm" onClick={() => setDry(null)}>
                  {t("clear")}
                </WorkButton>
              }
            >
              <ol className={styles.steps} data-wf-dry="">
                {runSteps(wf, dry).map((s) => (
                  <li key={s.id} className={styles.stepRow}>
                    <span className={styles.stepLabel}>{s.label}</span>
                    <span className={styles.muted}>{s.dryRun}</span>
                  </li>
                ))}
              </ol>
            </WorkSection>
          )}
        </div>
        <div className={styles.column}>
          {estimate && <Estimate estimate={estimate} />}
          <WorkSection title={t("history")} sub={t("historySub")}>
            {runs.length === 0 ? (
              <WorkEmpty icon="clock" title={t("noRuns")} body={t("noRunsBody")} />
            ) : (
              <ul className={styles.list} data-wf-runs="">
                {runs.map((r) => (
                  <li key={str(r.id)}>
                    <button type="button" className={styles.row} onClick={() => setOpenRun(str(r.id))} data-run={str(r.id)} data-run-status={str(r.status)}>
                      <StatusDot tone={runStatusTone(r.status)} />
                      <span className={styles.rowMain}>
                        <span className={styles.rowTitle}>{runStatusLabel(r.status)}</span>
                        <span className={styles.rowMeta}>{workRelativeTime(r.createdAt)}</span>
                      </span>
                      <span className={styles.rowBadges}>
                        <WorkBadge tone={r.mode === "dry" ? "neutral" : "accent"}>{r.mode === "dry" ? t("dryRun") : t("live")}</WorkBadge>
                        {str(r.replayOf) && <WorkBadge icon="retry">{t("replayed")}</WorkBadge>}
                        {!num(r.costCents) && <WorkBadge>{t("notBilled")}</WorkBadge>}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </WorkSection>
        </div>
      </div>
      <RunDrawer
        wf={wf}
        runId={openRun}
        manages={manages}
        onClose={() => setOpenRun(null)}
        onReplayed={(runId) => {
          setOpenRun(runId);
          reload();
        }}
      />
    </>
  );
}

function Estimate({ estimate }: { estimate: Rec }) {
  const t = useTranslations("app.work.workflows.detail");
  const per = num(estimate.perRunCents);
  const monthly = num(estimate.monthlyCents);
  const runs = num(estimate.runsPerMonth);
  const cap = num(estimate.budgetCapCents);
  return (
    <WorkSection title={t("costEstimate")}>
      <div className={styles.estimate} data-wf-estimate="">
        {per !== null && <strong>{t("perRun", { cost: workMoney(per, { exact: true }) })}</strong>}
        <span className={styles.muted}>{monthly !== null && runs !== null ? t("monthlyAbout", { cost: workMoney(monthly), runs }) : t("runsWhenStarted")}</span>
        {cap !== null && <span className={styles.muted}>{t("budgetCap", { cost: workMoney(cap) })}</span>}
        <span className={styles.muted}>{t("neverBilled")}</span>
      </div>
    </WorkSection>
  );
}

/** A step's status with its seconds, output, error and evidence. */
function StepView({ step, dry, evidence = false }: { step: RunStep; dry: boolean; evidence?: boolean }) {
  const t = useTranslations("app.work.workflows.detail");
  const status = t.has(`stepStatus.${step.status}`) ? t(`stepStatus.${step.status}`) : step.status;
  const known = step.code && t.has(`stepError.${step.code}`) ? t(`stepError.${step.code}`) : "";
  return (
    <div className={styles.step} data-step={step.id} data-step-status={step.status}>
      <span className={styles.stepHead}>
        <StatusDot tone={lookUp(STEP_TONES, step.status) ?? "neutral"} />
        <span className={styles.stepLabel}>{step.label}</span>
        <span className={styles.muted}>{step.durationMs !== null ? t("statusDuration", { status, seconds: (step.durationMs / 1000).toFixed(1) }) : status}</span>
      </span>
      {dry ? step.dryRun && <p className={styles.stepText}>{step.dryRun}</p> : step.output && <p className={styles.stepText}>{step.output}</p>}
      {(known || step.error) && (
        <p className={styles.stepError} role="alert">
          {known || step.error}
          {step.fault === "ours" && <> {t("ourSide")}</>} {t("nothingSent")}
        </p>
      )}
      {!dry && (step.attempts !== null || step.idempotencyKey || step.cost !== null) && (
        <p className={styles.stepFacts}>
          {step.attempts !== null && <span>{t("attempts", { count: step.attempts })}</span>}
          {step.idempotencyKey && <span className={styles.mono}>{t("idemKey", { key: step.idempotencyKey })}</span>}
          {step.cost !== null && step.cost > 0 && <span>{workMoney(step.cost, { exact: true })}</span>}
        </p>
      )}
      {evidence && step.screenshot && <Evidence ref_={step.screenshot} />}
    </div>
  );
}

/** A step's evidence: its text, or its picture from an object URL released when it goes. */
function Evidence({ ref_ }: { ref_: string }) {
  const t = useTranslations("app.work.workflows.detail");
  const { client } = useWork();
  const [shown, setShown] = useState<{ text?: string; url?: string; failed?: boolean } | null>(null);
  useEffect(() => {
    let live = true;
    let url: string | null = null;
    client.work.auditEvidence(ref_).then(
      async (blob) => {
        if (!live) return;
        if (blob.type.startsWith("image/")) {
          url = URL.createObjectURL(blob);
          setShown({ url });
        } else {
          const text = await blob.text();
          if (live) setShown({ text: [...text].slice(0, 2_000).join("") });
        }
      },
      () => live && setShown({ failed: true }),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [client, ref_]);
  if (!shown) return null;
  return (
    <div className={styles.evidence} data-evidence="">
      <span className={styles.panelTitle}>{t("stepRecord")}</span>
      {shown.failed ? <p className={styles.muted}>{t("evidenceMissing")}</p> : shown.url ? <img src={shown.url} alt={t("screenshotAlt")} className={styles.evidenceImage} /> : <p className={styles.stepText}>{shown.text}</p>}
    </div>
  );
}

function RunDrawer({ wf, runId, manages, onClose, onReplayed }: { wf: Rec; runId: string | null; manages: boolean; onClose: () => void; onReplayed: (id: string) => void }) {
  const t = useTranslations("app.work.workflows.detail");
  const { client, toast } = useWork();
  const busy = useBusy();
  const load = useAsync(async () => (runId ? recOf(await client.work.run(runId), "run") : null), [client, runId]);
  const run = load.data ?? null;
  const moving = !!run && (run.status === "running" || run.status === "queued");
  // A run waiting for an approval goes on when someone answers it: the answer's event reads it again.
  const app = useApp();
  const { reload } = load;
  const waiting = run?.status === "waiting";
  useEffect(() => (waiting ? app.onEventPrefix("org_approval", () => reload()) : undefined), [app, waiting, reload]);
  // Only while the open run is still moving: a finished or waiting run is not asked again.
  usePoll(
    async () => {
      if (!runId) return true;
      const fresh = recOf(await client.work.run(runId), "run");
      if (fresh) load.setData(fresh);
      return !fresh || !(fresh.status === "running" || fresh.status === "queued");
    },
    { everyMs: RUN_POLL_MS, active: moving, pauseWhileHidden: true },
  );
  const replay = () =>
    void busy.run(
      "replay",
      async () => {
        const again = recOf(await client.work.replayRun(str(run?.id)), "run");
        if (again && str(again.id)) onReplayed(str(again.id));
      },
      (message) => void toast(message, "error"),
    );
  const error = run ? runError(wf, run) : "";
  const payload = run && isPlainObject(run.payload) && Object.keys(run.payload).length ? JSON.stringify(run.payload, null, 2) : "";
  return (
    <WorkDrawer
      open={runId !== null}
      onClose={onClose}
      title={run?.mode === "dry" ? t("drawerDry") : t("drawerRun")}
      sub={run ? `${t("run", { id: str(run.id) })} · ${runStatusLabel(run.status)}` : undefined}
      footer={
        manages &&
        run && (
          <WorkButton icon="retry" busy={busy.busy === "replay"} onClick={replay}>
            {t("replay")}
          </WorkButton>
        )
      }
    >
      <div data-run-drawer={str(run?.id)} data-run-status={str(run?.status)}>
        {load.error && <WorkError text={load.error} onRetry={load.reload} />}
        {error && (
          <p className={styles.stepError} role="alert">
            <AppIcon name="alert" size={16} /> {error}
          </p>
        )}
        {payload && (
          <div className={styles.evidence}>
            <span className={styles.panelTitle}>{t("startedWith")}</span>
            <pre className={styles.mono}>{payload}</pre>
          </div>
        )}
        {run && (
          <ol className={styles.steps}>
            {runSteps(wf, run).map((s) => (
              <li key={s.id}>
                <StepView step={s} dry={run.mode === "dry"} evidence />
              </li>
            ))}
          </ol>
        )}
      </div>
    </WorkDrawer>
  );
}
