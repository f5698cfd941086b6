// The chat's coding cards: a task handed to a coding agent, a coding agent asking to run
// something, and the agent's steps. The chat's rows draw them for a turn's coding tool calls.

import { useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { isPlainObject } from "../../core/guards";
import { Button } from "../../kit/Button";
import { TextArea } from "../../kit/controls";
import { LoadingSpinner } from "../../kit/states";
import { useSearchParams, useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { ShowMore, useBounded } from "../../kit/bounded";
import { agentName } from "../agents";
import { bridgeErrorText } from "../errors";
import { useFactory } from "../FactoryProvider";
import type { Project } from "../model";
import { usePendingProject } from "../pending";
import { FAILURE_TOAST_MS } from "../useRunner";
import type { ApprovalChoice } from "../../core/live";
import { CHOICE_ANSWER, codeApprovalOf, delegationFrom, isCodeApprovalTool, isCodingStepsTool, isDelegationTool, stepsFrom, visibleSteps, type CardCall, type CodeChoice, type CodeRequest, type CodingStep, type Delegation } from "./read";
import styles from "./cards.module.css";

export function DelegationCard({ d, onOpen, onStop, onRetry, onMerge }: { d: Delegation; onOpen?: () => void; onStop?: () => void; onRetry?: () => void; onMerge?: () => void }) {
  const t = useTranslations("app.code.cards");
  const tone = d.status === "done" ? "success" : d.status === "failed" ? "danger" : "accent";
  return (
    <article className={styles.card} data-delegation={d.id} data-status={d.status}>
      <header className={styles.head}>
        <span className={styles.mark} aria-hidden="true">
          {agentName(d.agent).slice(0, 1)}
        </span>
        <strong className={styles.agent}>{agentName(d.agent)}</strong>
        <span className={styles.badge} data-tone={tone}>
          {d.status === "running" && <LoadingSpinner className={styles.spin} />}
          {t("status", { status: d.status })}
        </span>
      </header>
      {d.task && <p className={styles.task}>{d.task}</p>}
      {d.why && <p className={styles.muted}>{t("why", { why: d.why })}</p>}
      {(d.branch || d.worktree || d.cost || d.files.length > 0) && (
        <div className={styles.chips}>
          {d.branch && <span className={styles.chip}>{d.branch}</span>}
          {d.worktree && <span className={styles.chip} title={d.worktree}>{d.worktree.split("/").filter(Boolean).pop()}</span>}
          {d.cost && <span className={styles.muted}>{d.cost}</span>}
          {d.files.length > 0 && <span className={styles.muted}>{t("files", { count: d.files.length })}</span>}
        </div>
      )}
      {d.result && <p className={styles.result}>{d.result}</p>}
      <div className={styles.actions}>
        {d.status === "running" && onStop && (
          <Button size="sm" onClick={onStop} data-delegation-action="stop">
            {t("stop")}
          </Button>
        )}
        {d.status === "failed" && onRetry && (
          <Button size="sm" onClick={onRetry} data-delegation-action="retry">
            {t("retry")}
          </Button>
        )}
        {d.status === "done" && onMerge && (
          <Button size="sm" variant="primary" onClick={onMerge} data-delegation-action="merge">
            {t("merge")}
          </Button>
        )}
        {onOpen && (
          <Button size="sm" variant="quiet" onClick={onOpen} data-delegation-action="open">
            {t("open")}
          </Button>
        )}
      </div>
    </article>
  );
}


export function CodeApprovalCard({ agent, what, detail, project, onDecide, answered, busy = false }: { agent: string; what: string; detail?: string | null; project?: string | null; onDecide?: (a: { choice: CodeChoice; feedback: string }) => void; answered?: CodeChoice | null; busy?: boolean }) {
  const t = useTranslations("app.code.cards");
  const [declining, setDeclining] = useState(false);
  const [feedback, setFeedback] = useState("");
  return (
    <article className={styles.card} data-code-approval={answered ?? (busy ? "sending" : "open")}>
      <header className={styles.head}>
        <strong className={styles.agent}>{agentName(agent.replace(/_/g, "-"))}</strong>
        <span>{t("wants", { what })}</span>
      </header>
      {detail && <pre className={styles.detail}>{detail}</pre>}
      {answered ? (
        <p className={styles.muted} data-answer>
          {t("answered", { choice: answered, project: project ?? "" })}
        </p>
      ) : declining ? (
        <form
          className={styles.decline}
          onSubmit={(e) => {
            e.preventDefault();
            onDecide?.({ choice: "decline", feedback: feedback.trim() });
          }}
        >
          <TextArea rows={2} value={feedback} onChange={(e) => setFeedback(e.target.value)} aria-label={t("feedback")} placeholder={t("feedback")} autoFocus />
          <Button size="sm" type="submit" disabled={busy}>
            {t("decline")}
          </Button>
        </form>
      ) : (
        <div className={styles.actions}>
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => setDeclining(true)}>
            {t("decline")}
          </Button>
          {project && (
            <Button size="sm" disabled={busy} onClick={() => onDecide?.({ choice: "project", feedback: "" })}>
              {t("forProject", { project })}
            </Button>
          )}
          <Button size="sm" variant="primary" disabled={busy} onClick={() => onDecide?.({ choice: "once", feedback: "" })}>
            {t("once")}
          </Button>
        </div>
      )}
    </article>
  );
}

export function ToolSteps({ steps, mode }: { steps: readonly CodingStep[]; mode: "all" | "summary" }) {
  const t = useTranslations("app.code.cards");
  const { shown: visible, hidden } = visibleSteps(steps, mode);
  // A run of many thousand steps shows a page of them at a time.
  const { shown, rest, more } = useBounded(visible);
  return (
    <div className={styles.steps} data-tool-steps>
      <ul className={styles.stepList}>
        {shown.map((s, i) => (
          // The agent's step ids may repeat: the place keeps each key unique.
          <li key={`${i}:${s.id}`} className={styles.step} data-step={s.status}>
            {s.status === "running" ? (
              <LoadingSpinner className={styles.spin} />
            ) : (
              <span className={styles.stepMark} data-status={s.status} role="img" aria-label={t("stepStatus", { status: s.status })}>
                {s.status === "failed" ? "✕" : s.status === "waiting" ? "…" : s.kind === "edit" ? "✎" : "✓"}
              </span>
            )}
            <span className={styles.stepLabel}>{s.label}</span>
            {s.detail && <span className={styles.muted}>{s.detail}</span>}
          </li>
        ))}
      </ul>
      <ShowMore rest={rest} onMore={more} />
      {hidden > 0 && <p className={styles.muted}>{t("hidden", { count: hidden })}</p>}
    </div>
  );
}

/** The project of the open chat (the one whose chats hold it), else the one a new chat starts in. */
function useChatProject(): Project | null {
  const { projects, rows } = useFactory();
  const chat = useSearchParams().get("s");
  const pending = usePendingProject();
  const id = (chat && Object.keys(rows).find((p) => rows[p]!.some((r) => r.chat.sessionId === chat))) || pending?.projectId;
  return (id && projects?.find((p) => p.id === id)) || null;
}

/**
 * A delegation card with its actions: Stop ends the coding agent's run on this computer, Retry
 * asks the chat's agent to hand the task over again, Merge brings the run's branch into the
 * project's repository, Open goes to the project's workbench. Each shows only where it can work.
 */
function LiveDelegation({ d, send }: { d: Delegation; send?: ((text: string) => boolean) | undefined }) {
  const t = useTranslations("app.code.cards");
  const { fx, git, computer } = useFactory();
  const { toast } = useApp();
  const router = useRouter();
  const project = useChatProject();
  const repo = project && project.computerId !== "cloud" ? (project.repos.find((r) => r.vcs === "git") ?? null) : null;
  const failed = (err: unknown, key: "stopFailed" | "mergeFailed") => toast(bridgeErrorText(err, t(key)), "error", { ms: FAILURE_TOAST_MS });
  return (
    <DelegationCard
      d={d}
      onStop={computer && !d.id.includes(":") ? () => void fx.coderCancel(d.id).catch((err: unknown) => failed(err, "stopFailed")) : undefined}
      onRetry={send && d.task ? () => void send(t("retryMessage", { agent: agentName(d.agent), task: d.task })) : undefined}
      onMerge={
        computer && repo && d.branch
          ? () =>
              void git.merge(repo.id, d.branch!).then(
                () => toast(t("merged", { branch: d.branch! }), "success"),
                (err: unknown) => failed(err, "mergeFailed"),
              )
          : undefined
      }
      onOpen={project ? () => router.push(`/app/code?project=${encodeURIComponent(project.id)}`) : undefined}
    />
  );
}

/** A turn's coding cards, in the order of its calls; `send` posts a message in their chat. */
export function CodingCards({ calls, send }: { calls: readonly CardCall[]; send?: ((text: string) => boolean) | undefined }) {
  return (
    <div className={styles.stack} data-coding-cards>
      {calls.map((c) => {
        const json = c.result?.json;
        if (isDelegationTool(c.name)) {
          const d = delegationFrom(json ?? { status: c.status === "failed" ? "failed" : "running" }, c.args);
          return d ? <LiveDelegation key={c.id} d={d} send={send} /> : null;
        }
        if (isCodingStepsTool(c.name)) return <ToolSteps key={c.id} steps={stepsFrom(json)} mode="summary" />;
        if (isCodeApprovalTool(c.name)) {
          const r = isPlainObject(json) ? json : isPlainObject(c.args) ? c.args : {};
          const text = (k: string) => (typeof r[k] === "string" ? (r[k] as string) : null);
          const choice = text("choice");
          return <CodeApprovalCard key={c.id} agent={text("agent") ?? "ambrel"} what={text("what") ?? ""} detail={text("detail")} project={text("project")} answered={choice === "once" || choice === "project" || choice === "decline" ? choice : null} />;
        }
        return null;
      })}
    </div>
  );
}

/**
 * A coding agent's live request in a chat, answered through the chat's approval answer: "Once"
 * allows it once, the project's answer allows it from now on, and a refusal carries the feedback.
 */
export function CodingApproval({ card, onAnswer }: { card: CodeRequest; onAnswer: (choice: ApprovalChoice, reason?: string) => void }) {
  const a = codeApprovalOf(card);
  return (
    <CodeApprovalCard
      agent={a.agent}
      what={a.what}
      detail={a.detail}
      project={a.project}
      answered={a.answered}
      busy={card.state === "sending"}
      onDecide={({ choice, feedback }) => onAnswer(CHOICE_ANSWER[choice], choice === "decline" ? feedback : undefined)}
    />
  );
}
