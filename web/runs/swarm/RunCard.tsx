// A multi-agent run's card in the chat: its helpers' questions to the user (answered here), the
// helpers' approvals the chat's rows do not already show, the way to resume a run a restart cut
// short, and what the finished helpers found.

import { useState } from "react";
import type { AmbrelClient } from "../../core/client";
import { answered } from "../../core/client/methods/shared";
import { useTranslations } from "../../core/i18n";
import { isTerminal, type HelperApproval, type Member, type Run } from "../../core/schemas/swarm";
import { Button } from "../../kit";
import { TextInput } from "../../kit/controls";
import { LiveHelperApproval } from "../approval/helper/HelperApprovalCard";
import { markAskSeen, type AnswerResult } from "../approval/helper/helper";
import type { SwarmStore } from "../state/store";
import { helperName, TEAM_MODES, type QuestionEntry } from "./helpers";
import { splitDiffstat } from "./labels";
import { useLingering } from "./linger";
import styles from "./ChatHelpers.module.css";

export type Toast = (text: string, kind?: "error" | "info" | "success") => void;

const FINDINGS_MAX = 8;
const NEXT_STEPS_MAX = 5;

export interface RunCardProps {
  client: AmbrelClient;
  store: SwarmStore;
  run: Run;
  questions: QuestionEntry[];
  /** Request ids the chat's rows already show. */
  chatApprovals: ReadonlySet<string>;
  toast: Toast;
  answerApproval(a: HelperApproval, choice: string, reason: string | null): Promise<AnswerResult>;
}

const approvalKey = (a: HelperApproval) => a.request_id;
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x.trim() !== "") : []);

export interface MemberReport {
  findings: string[];
  files: { path: string; what: string }[];
  next: string[];
  /** Lines added and removed, when the result ended with a diffstat. */
  changes?: { added: number; removed: number };
}

/**
 * What a finished helper reports: its findings, the files it made or changed, and next steps; a
 * text result ending in a diffstat reports its text and the changed files.
 */
export function memberReport(m: Pick<Member, "result">): MemberReport | null {
  const r = m.result;
  if (typeof r === "string") {
    const { text, changes } = splitDiffstat(r);
    if (!changes) return null;
    return {
      findings: text.trim() ? [text.trim()] : [],
      files: changes.files.map((f) => ({ path: f.path, what: f.status ?? "" })),
      next: [],
      changes: { added: changes.added, removed: changes.removed },
    };
  }
  if (!r || typeof r !== "object" || Array.isArray(r)) return null;
  const doc = r as Record<string, unknown>;
  const files = (Array.isArray(doc.artifacts) ? doc.artifacts : [])
    .map((a) => (a && typeof a === "object" ? (a as Record<string, unknown>) : null))
    .filter((a): a is Record<string, unknown> => a !== null && typeof a.path === "string")
    .map((a) => ({ path: a.path as string, what: typeof a.what === "string" ? a.what : "" }));
  const findings = texts(doc.findings).slice(0, FINDINGS_MAX);
  const next = texts(doc.next_steps).slice(0, NEXT_STEPS_MAX);
  return findings.length || files.length || next.length ? { findings, files, next } : null;
}

export function RunCard({ client, store, run, questions, chatApprovals, toast, answerApproval }: RunCardProps) {
  const t = useTranslations("app.swarm");
  const [resuming, setResuming] = useState(false);
  // One that just went stays a moment, so its card can say what came of it.
  const approvals = useLingering(
    run.approvals.filter((a) => !chatApprovals.has(a.request_id)),
    approvalKey,
  );
  const reports = Object.values(run.members)
    .filter((m) => m.kind !== "root" && isTerminal(m.status))
    .map((m) => ({ m, report: memberReport(m) }))
    .filter((x) => x.report !== null);
  if (questions.length === 0 && approvals.length === 0 && reports.length === 0 && run.status !== "interrupted") return null;
  const resume = async () => {
    setResuming(true);
    try {
      await client.swarm.resume(run.id);
      store.reload(run.id);
    } catch (err) {
      toast(t("resumeFailed", { error: err instanceof Error ? err.message : String(err) }), "error");
    } finally {
      setResuming(false);
    }
  };
  return (
    <section className={styles.runCard} aria-label={run.title || t("team")} data-run-card={run.id} data-run-status={run.status}>
      {questions.map((q) => (
        <QuestionCard key={`${q.runId}:${q.message.id}`} client={client} store={store} q={q} toast={toast} />
      ))}
      {approvals.map((a) => (
        <LiveHelperApproval key={a.request_id} approval={a} run={run} onAnswer={answerApproval} />
      ))}
      {run.status === "interrupted" && (
        <div className={styles.question} data-run-interrupted="">
          <p className={styles.body}>{t("interrupted")}</p>
          <div className={styles.options}>
            <Button size="sm" variant="primary" disabled={resuming} onClick={() => void resume()}>
              {t("resume")}
            </Button>
          </div>
        </div>
      )}
      {reports.map(({ m, report }) => (
        <div key={m.id} className={styles.question} data-member-report={m.id}>
          <p className={styles.asker}>{helperName(m)}</p>
          {report!.changes && (
            <p className={styles.asker} data-member-changes="">
              {t("changes", { count: report!.files.length, added: report!.changes.added, removed: report!.changes.removed })}
            </p>
          )}
          {report!.findings.length > 0 && (
            <ul className={styles.report}>
              {report!.findings.map((f, i) => (
                <li key={i}>{f}</li>
              ))}
            </ul>
          )}
          {report!.files.length > 0 && (
            <ul className={styles.report}>
              {report!.files.map((f) => (
                <li key={f.path}>
                  <code>{f.path}</code>
                  {f.what ? ` · ${f.what}` : ""}
                </li>
              ))}
            </ul>
          )}
          {report!.next.length > 0 && (
            <>
              <p className={styles.asker}>{t("nextSteps")}</p>
              <ul className={styles.report}>
                {report!.next.map((n, i) => (
                  <li key={i}>{n}</li>
                ))}
              </ul>
            </>
          )}
        </div>
      ))}
    </section>
  );
}

function QuestionCard({ client, store, q, toast }: { client: AmbrelClient; store: SwarmStore; q: QuestionEntry; toast: Toast }) {
  const t = useTranslations("app.swarm");
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  // A team-size question offers the two modes; the smart one is what the answer timer picks.
  const options = q.team ? TEAM_MODES.map((mode) => ({ value: mode, label: t(`teamMode.${mode}`) })) : q.message.options.map((o) => ({ value: o, label: o }));
  const recommended = q.team ? "smart" : typeof q.message.meta.recommended === "string" ? q.message.meta.recommended : null;
  const asker = q.asker || t("root");
  const answerLabel = (text: string) => options.find((o) => o.value === text)?.label ?? text;

  const send = async (answer: string) => {
    const body = answer.trim();
    if (!body || sending) return;
    setSending(true);
    const requestId = `${q.runId}:${q.message.id}`;
    markAskSeen(requestId);
    try {
      await client.swarm.answer(q.runId, String(q.message.id), body);
      store.local(q.runId, { from_id: "user", to_id: q.message.from_id, kind: "answer", body, reply_to: q.message.id });
      setText("");
    } catch (err) {
      markAskSeen(requestId, false);
      // Answered elsewhere meanwhile: the run read again shows that answer.
      if (!answered(err, 409)) toast(t("answerFailed", { error: err instanceof Error ? err.message : String(err) }), "error");
    } finally {
      setSending(false);
      store.reload(q.runId);
    }
  };

  return (
    <section
      className={styles.question}
      aria-label={t("asks", { name: asker })}
      data-helper-question={q.message.id}
      data-team-choice={q.team ? "" : undefined}
      data-answered={q.answer ? "" : undefined}
    >
      <p className={styles.asker}>{t("asks", { name: asker })}</p>
      <p className={styles.body}>{q.message.body}</p>
      {q.answer ? (
        <p className={styles.answered} data-answer="">
          {q.answer.afterS !== null ? t("answeredByTimer", { seconds: q.answer.afterS, text: answerLabel(q.answer.text) }) : t("youAnswered", { text: answerLabel(q.answer.text) })}
        </p>
      ) : (
        <>
          {q.team?.nearLimit && (
            <p className={styles.allowance} data-allowance="">
              {q.team.cap !== null && q.team.used !== null ? t("allowanceUsed", { used: q.team.used, cap: q.team.cap }) : t("allowance")}
            </p>
          )}
          {options.length > 0 && (
            <div className={styles.options}>
              {options.map((o) => (
                <Button key={o.value} size="sm" variant={o.value === recommended ? "primary" : "plain"} disabled={sending} data-option={o.value} onClick={() => void send(o.value)}>
                  {o.label}
                  {o.value === recommended && <span className={styles.recommended}>{t("recommended")}</span>}
                </Button>
              ))}
            </div>
          )}
          {!q.team && (
            <form
              className={styles.free}
              onSubmit={(e) => {
                e.preventDefault();
                void send(text);
              }}
            >
              <TextInput value={text} placeholder={t("typeAnswer")} aria-label={t("typeAnswer")} disabled={sending} onChange={(e) => setText(e.target.value)} />
              <Button size="sm" type="submit" disabled={sending || text.trim() === ""}>
                {t("send")}
              </Button>
            </form>
          )}
        </>
      )}
    </section>
  );
}
