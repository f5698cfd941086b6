// The runner: a local coding agent given a task in the project's repository (or a worktree of
// its own), its steps, questions and changes as they stream in, and Cancel.

import { useEffect, useRef, useState } from "react";
import { DiffView } from "../content/diff";
import { useTranslations } from "../core/i18n/provider";
import { isPlainObject } from "../core/guards";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { TextArea } from "../kit/controls";
import { Notice, Spinner } from "../kit/states";
import { agentName } from "./agents";
import { restoreReviewComments, takeReviewComments, useReviewComments, withReviewComments } from "./comments";
import { bridgeErrorText } from "./errors";
import { useFactory } from "./FactoryProvider";
import type { Project } from "./model";
import {
  allowedAgents,
  codeRunReducer,
  decisionOf,
  isRunVisible,
  newCodeRun,
  pickAgentModel,
  runRequest,
  runTargetOf,
  runWorktreeId,
  VISIBILITY_MODES,
  type ApprovalAnswer,
  type CodeRun,
  type VisibilityMode,
} from "./runs";
import { useInstalledAgents } from "./useAgentsApi";
import { FAILURE_TOAST_MS } from "./useRunner";
import styles from "./code.module.css";

interface Worktree {
  path: string;
  repoPath: string;
}

export function CodeRunner({ project, repoId, onChanged }: { project: Project; repoId: string | null; onChanged: () => void }) {
  const t = useTranslations("app.code.run");
  const { fx, computer } = useFactory();
  const { toast } = useApp();
  const installed = useInstalledAgents();
  const [picked, setPicked] = useState<string | null>(null);
  const [prompt, setPrompt] = useState("");
  const [ownTree, setOwnTree] = useState(false);
  const [run, setRun] = useState<CodeRun | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [worktree, setWorktree] = useState<Worktree | null>(null);
  const [answering, setAnswering] = useState<string | null>(null);
  const [mode, setMode] = useState<VisibilityMode>("default");
  const abort = useRef<AbortController | null>(null);
  const target = runTargetOf(project, repoId);
  const pending = useReviewComments();

  // When the page goes, the stream closes. A run waiting for an answer could never get one
  // (its question lived here), so it is cancelled; a working run is left to finish.
  const waiting = useRef<string | null>(null);
  useEffect(() => {
    waiting.current = run?.state === "waiting" ? run.runId : null;
  }, [run]);
  useEffect(
    () => () => {
      if (waiting.current) void fx.coderCancel(waiting.current).catch(() => {});
      abort.current?.abort();
    },
    [fx],
  );

  // A run that is going stays in view when the helper goes: its steps and outcome are still the user's.
  if ((!computer && run === null) || !target) return null;
  const agents = allowedAgents(project, installed ?? []);
  const { agent, model } = pickAgentModel(project, installed ?? [], picked);
  const going = run !== null && (run.state === "starting" || run.state === "working" || run.state === "waiting");

  const start = async () => {
    if (!agent || !prompt.trim()) return;
    const ctrl = new AbortController();
    abort.current = ctrl;
    setFailure(null);
    setRun(newCodeRun(agent));
    // The diff's review comments go with this task; they come back when it does not start.
    const comments = takeReviewComments();
    let started = false;
    try {
      let cwd = target.path;
      if (ownTree) {
        const made = await fx.op("projects.worktree.create", { path: target.path, chat_id: runWorktreeId(Date.now()) });
        if (isPlainObject(made) && typeof made.path === "string") {
          cwd = made.path;
          setWorktree({ path: made.path, repoPath: target.path });
        }
      }
      await fx.coderRun(runRequest(agent, withReviewComments(prompt.trim(), comments), cwd, model), (e) => {
        started = true;
        setRun((r) => (r ? codeRunReducer(r, e) : r));
      }, ctrl.signal);
      // A stream that ended without saying how the run went did not finish.
      setRun((r) => (r && (r.state === "done" || r.state === "failed") ? r : r && { ...r, state: "failed" }));
      onChanged();
    } catch (err) {
      if (!started) restoreReviewComments(comments);
      if (ctrl.signal.aborted) return;
      setRun(null);
      setFailure(bridgeErrorText(err, t("startFailed")));
    }
  };

  const answer = async (id: string, a: ApprovalAnswer) => {
    if (!run?.runId) return;
    setAnswering(id);
    try {
      await fx.coderApprove(run.runId, id, decisionOf(a));
    } catch (err) {
      toast(bridgeErrorText(err, t("answerFailed")), "error", { ms: FAILURE_TOAST_MS });
    } finally {
      setAnswering(null);
    }
  };
  const cancel = async () => {
    if (!run?.runId) return;
    try {
      await fx.coderCancel(run.runId);
    } catch (err) {
      toast(bridgeErrorText(err, t("cancelFailed")), "error", { ms: FAILURE_TOAST_MS });
    }
  };
  const removeWorktree = async () => {
    if (!worktree) return;
    try {
      await fx.op("projects.worktree.remove", { path: worktree.repoPath, worktree: worktree.path });
      setWorktree(null);
    } catch (err) {
      toast(bridgeErrorText(err, t("worktreeRemoveFailed")), "error", { ms: FAILURE_TOAST_MS });
    }
  };

  return (
    <section className={styles.card} data-runner aria-labelledby="runner-title">
      <h2 id="runner-title" className={styles.cardTitle}>
        {t("title")}
      </h2>
      {installed === null ? (
        <Spinner />
      ) : agents.length === 0 ? (
        <p className={styles.muted}>{t("noAgents")}</p>
      ) : (
        <form
          className={styles.runForm}
          onSubmit={(e) => {
            e.preventDefault();
            void start();
          }}
        >
          <label className={styles.field}>
            <span>{t("agent")}</span>
            <select className={styles.select} value={agent ?? ""} onChange={(e) => setPicked(e.target.value)} disabled={going} data-run-agent>
              {agents.map((a) => (
                <option key={a} value={a}>
                  {agentName(a)}
                </option>
              ))}
            </select>
          </label>
          <TextArea
            value={prompt}
            onChange={(e) => setPrompt(e.target.value)}
            placeholder={t("placeholder")}
            aria-label={t("task")}
            rows={3}
            disabled={going}
            data-run-prompt
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && !e.altKey) {
                e.preventDefault();
                void start();
              }
            }}
          />
          {pending.length > 0 && (
            <p className={styles.muted} data-run-comments={pending.length}>
              {t("withComments", { count: pending.length })}
            </p>
          )}
          <div className={styles.runActions}>
            <label className={styles.check}>
              <input type="checkbox" checked={ownTree} onChange={(e) => setOwnTree(e.target.checked)} disabled={going} />
              {t("ownWorktree")}
            </label>
            <span className={styles.spacer} />
            {going ? (
              <Button variant="danger" onClick={() => void cancel()} disabled={!run?.runId} data-run-cancel>
                {t("cancel")}
              </Button>
            ) : (
              <Button type="submit" variant="primary" disabled={!agent || !prompt.trim()} data-run-start>
                {t("run")}
              </Button>
            )}
          </div>
        </form>
      )}
      {failure && (
        <Notice tone="danger" action={<Button onClick={() => void start()}>{t("retry")}</Button>}>
          <span data-run-failure>{failure}</span>
        </Notice>
      )}
      {worktree && !going && (
        <p className={styles.runMeta}>
          <span>{t("inWorktree", { path: worktree.path })}</span>
          <Button size="sm" onClick={() => void removeWorktree()} data-remove-worktree>
            {t("removeWorktree")}
          </Button>
        </p>
      )}
      {run && <RunView run={run} mode={mode} onMode={setMode} answering={answering} onAnswer={answer} />}
    </section>
  );
}

function RunView({ run, mode, onMode, answering, onAnswer }: { run: CodeRun; mode: VisibilityMode; onMode: (m: VisibilityMode) => void; answering: string | null; onAnswer: (id: string, a: ApprovalAnswer) => void }) {
  const t = useTranslations("app.code.run");
  const stateText = run.outcome === "cancelled" ? t("state.cancelled") : t(`state.${run.state}`);
  const steps = run.steps.filter((s) => isRunVisible(s.status, mode));
  return (
    <div className={styles.run} data-run={run.runId ?? ""} data-run-state={run.state} aria-live="polite">
      <div className={styles.runHead}>
        {(run.state === "starting" || run.state === "working") && <Spinner />}
        <strong>{agentName(run.agent)}</strong>
        <span className={styles.muted} data-run-status>
          {stateText}
        </span>
        <span className={styles.spacer} />
        {run.cost > 0 && <span className={styles.muted}>{t("cost", { cost: run.cost.toFixed(run.cost < 0.01 ? 4 : 2) })}</span>}
        <select className={styles.select} aria-label={t("show")} value={mode} onChange={(e) => onMode(e.target.value as VisibilityMode)}>
          {VISIBILITY_MODES.map((m) => (
            <option key={m} value={m}>
              {t(`mode.${m}`)}
            </option>
          ))}
        </select>
      </div>
      {steps.length > 0 && (
        <ul className={styles.steps}>
          {steps.map((s) => (
            <li key={s.id} data-step={s.id} data-step-status={s.status} className={styles.step}>
              <span className={styles.stepMark} data-status={s.status} aria-hidden="true" />
              {s.label}
              <span className="visually-hidden">{t(`step.${s.status}`)}</span>
            </li>
          ))}
        </ul>
      )}
      {run.approvals.map((a) => (
        <div key={a.id} className={styles.approval} data-approval={a.id} data-answered={a.answered ?? ""}>
          <div>
            <strong>{a.title}</strong>
            {a.detail && <p className={styles.muted}>{a.detail}</p>}
          </div>
          {a.answered === null ? (
            run.state === "waiting" && (
              <div className={styles.approvalActions}>
                <Button size="sm" variant="primary" disabled={answering === a.id} onClick={() => onAnswer(a.id, "once")} data-answer="once">
                  {t("allowOnce")}
                </Button>
                <Button size="sm" disabled={answering === a.id} onClick={() => onAnswer(a.id, "project")} data-answer="project">
                  {t("allowProject")}
                </Button>
                <Button size="sm" variant="quiet" disabled={answering === a.id} onClick={() => onAnswer(a.id, "decline")} data-answer="decline">
                  {t("decline")}
                </Button>
              </div>
            )
          ) : (
            <span className={styles.muted}>{t(`answered.${a.answered}`)}</span>
          )}
        </div>
      ))}
      {run.message && isRunVisible(null, mode) && (
        <p className={styles.runMessage} data-run-message>
          {run.message}
        </p>
      )}
      {run.diffs.map((d) => (
        <div key={`${d.id}:${d.path}`} className={styles.runDiff} data-run-diff={d.path}>
          <DiffView text={d.unified} />
        </div>
      ))}
    </div>
  );
}
