// A quiz played inside the chat reply: one question at a time, checked by the service as it is
// answered, then the score. The attempt starts with the first answer; a start that fails is
// forgotten, so the next answer tries again.

import { useRef, useState } from "react";
import type { CheckResult } from "../../content/math";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import type { Translator } from "../../core/i18n/translator";
import { Link } from "../../core/router/router";
import { Button } from "../../kit/Button";
import type { Quiz } from "../edu-api";
import { LearnProgress, ScoreRing } from "../kit/parts";
import { isAnswered } from "../question/logic";
import { QuestionView } from "../question/QuestionView";
import { studyPath } from "../study/targets";
import { ChatLink } from "../study/chat-link";
import type { EduApi } from "../edu-api";
import styles from "./cards.module.css";

type Final = { submitted: true } | { submitted: false; score: number; max: number };

export function QuizBody({ api, quiz }: { api: EduApi; quiz: Quiz }) {
  const t = useTranslations("app.learn.cards.quiz");
  const tp = useTranslations("app.learn.quiz.player");
  const [index, setIndex] = useState(0);
  const [values, setValues] = useState<Record<string, unknown>>({});
  const [results, setResults] = useState<Record<string, CheckResult>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [final, setFinal] = useState<Final | null>(null);
  const attempt = useRef<Promise<string> | null>(null);

  const questions = quiz.questions;
  const total = questions.length;
  if (total === 0) return <p className={styles.quiet}>{t("noQuestions")}</p>;

  const startOnce = () => {
    if (!attempt.current) {
      const made = api.startAttempt(quiz.id).then((a) => a.id);
      attempt.current = made;
      made.catch(() => {
        if (attempt.current === made) attempt.current = null;
      });
    }
    return attempt.current;
  };

  const question = questions[Math.min(index, total - 1)]!;
  const submit = async (value: unknown) => {
    if (busy || results[question.id] || !isAnswered(question, value)) return;
    setBusy(true);
    setError(null);
    try {
      const attemptId = await startOnce();
      const result = await api.answer(attemptId, { questionId: question.id, response: value });
      setResults((r) => ({ ...r, [question.id]: result }));
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  const last = index >= total - 1;
  const next = async () => {
    if (!last) {
      setIndex(index + 1);
      setError(null);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const summary = await api.finishAttempt(await startOnce());
      setFinal(summary.submitted ? { submitted: true } : { submitted: false, score: summary.score ?? 0, max: summary.max ?? 0 });
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  const retry = () => {
    setIndex(0);
    setValues({});
    setResults({});
    setFinal(null);
    setError(null);
    attempt.current = null;
  };

  if (final?.submitted) {
    return (
      <div className={styles.done} data-testid="quiz-done" data-submitted="true">
        <strong>{t("handedIn")}</strong>
        <p className={styles.quiet}>{tp("answersSaved")}</p>
      </div>
    );
  }
  if (final) {
    const ratio = final.max > 0 ? final.score / final.max : 0;
    const correct = questions.filter((q) => results[q.id]?.correct).length;
    const percent = Math.round(ratio * 100);
    return (
      <div className={styles.done} data-testid="quiz-done">
        <ScoreRing value={ratio} size={64} stroke={6} tone={ratio >= 0.5 ? "accent" : "warn"} label={`${percent}%`} />
        <div className={styles.doneText}>
          <strong>{t("correctOf", { correct, total })}</strong>
          <p className={styles.quiet}>{t(ratio >= 0.8 ? "pointsGood" : "pointsAgain", { score: final.score, max: final.max })}</p>
        </div>
        <Button size="sm" onClick={retry}>
          {t("retry")}
        </Button>
      </div>
    );
  }

  const answered = questions.filter((q) => results[q.id]).length;
  const result = results[question.id] ?? null;
  return (
    <div className={styles.quiz}>
      <div className={styles.progressRow}>
        <LearnProgress value={answered / total} label={t("progress")} />
        <span className={styles.count}>
          {answered} / {total}
        </span>
      </div>
      <QuestionView
        question={question}
        number={index + 1}
        value={values[question.id]}
        onChange={(v) => setValues((vs) => ({ ...vs, [question.id]: v }))}
        result={result}
        onSubmit={(v) => void submit(v)}
        busy={busy}
        instant
        compact
      />
      {error && (
        <p className={styles.error} role="alert">
          {error}
        </p>
      )}
      {result && (
        <div className={styles.actions}>
          <Button variant="primary" size="sm" disabled={busy} onClick={() => void next()}>
            {last ? t("seeScore") : t("next")}
          </Button>
        </div>
      )}
    </div>
  );
}

export function quizMeta(quiz: Quiz, t: Translator): string {
  return t("questions", { count: quiz.questions.length }) + (quiz.mode === "test" ? " · " + t("testMode") : "");
}

export function QuizFoot({ id }: { id: string }) {
  const t = useTranslations("app.learn.cards.quiz");
  return (
    <>
      <ChatLink className={styles.link} href={studyPath("quiz:" + id)}>
        {t("fullScreen")}
      </ChatLink>
      <Link className={styles.link} href={`/app/learn/print/quiz/${encodeURIComponent(id)}?print=1`}>
        {t("exportPdf")}
      </Link>
    </>
  );
}
