// The quiz and test player over the chat: practice checks each answer at once and Enter moves
// on; a test starts from its intro, saves answers as the user leaves each question, keeps flags,
// shows a review screen and hands itself in when its time runs out. Then the results by topic,
// a round of the missed questions, a retake and a chat to turn the misses into cards.

import { useEffect, useMemo, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { useTranslations } from "../../core/i18n";
import { ToolGlyph } from "../../kit/icons";
import { cx } from "../../kit/cx";
import { confirmDialog } from "../../kit/confirm";
import type { EduApi, Quiz } from "../edu-api";
import { buttonClass, LearnPage, LearnPageHeader, ToneBadge } from "../kit/page";
import { LearnEmpty, LearnProgress, LoadState, ScoreRing } from "../kit/parts";
import { isAnswered } from "../question/logic";
import { scoreBand, topicMastery } from "../question/mastery";
import { QuestionView } from "../question/QuestionView";
import { ChatLink } from "../study/chat-link";
import { studyChatPath } from "../study/targets";
import { useEduApi, useEduData } from "../use-edu";
import { AttemptSession, timerText, URGENT_MS, type PlayerState } from "./session";
import styles from "./QuizPlayer.module.css";

export function QuizPlayer({ id, test, close, setTitle }: { id: string; test: boolean; close: () => void; setTitle: (t: string | null) => void }) {
  const api = useEduApi();
  const loaded = useEduData(api ? "quiz:" + id : null, () => api!.quiz(id));
  const quiz = loaded.data;
  const title = quiz?.title ?? null;
  useEffect(() => setTitle(title), [title, setTitle]);
  // Each start (and retake) is a fresh session.
  const [round, setRound] = useState(0);
  if (!quiz || !api) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={4} />;
  return <Attempt key={round} api={api} quiz={quiz} test={test || quiz.mode === "test"} close={close} retake={() => setRound((r) => r + 1)} />;
}

function useSession(session: AttemptSession): PlayerState {
  useEffect(() => {
    session.resume();
    return () => session.dispose();
  }, [session]);
  return useSyncExternalStore(session.subscribe, session.getState);
}

function Attempt({ api, quiz, test, close, retake }: { api: EduApi; quiz: Quiz; test: boolean; close: () => void; retake: () => void }) {
  const t = useTranslations("app.learn.quiz.player");
  const session = useMemo(() => new AttemptSession(api, quiz, { test }), [api, quiz, test]);
  const state = useSession(session);
  const [missedRound, setMissedRound] = useState<AttemptSession | null>(null);
  useEffect(() => {
    if (!test) void session.start();
  }, [session, test]);

  if (quiz.questions.length === 0) return <LearnEmpty tool={test ? "test" : "quiz"} title={t("noQuestions")} />;
  if (missedRound) return <MissedRound session={missedRound} quiz={quiz} onDone={() => setMissedRound(null)} />;

  if (state.phase === "intro" || (test && state.phase === "starting")) return <Intro quiz={quiz} state={state} onStart={() => void session.start()} />;
  if (state.phase === "handedIn")
    return (
      <LearnPage>
        <LearnEmpty tool="test" glyph="check" title={t("handedIn")} action={<BackToChat close={close} />}>
          {t("answersSaved")}
        </LearnEmpty>
      </LearnPage>
    );
  if (state.phase === "results" && state.results)
    return (
      <Results
        quiz={quiz}
        state={state}
        test={test}
        close={close}
        onMissed={() => {
          const missed = new Set(state.results!.missed);
          const again = new AttemptSession(api, { id: quiz.id, questions: quiz.questions.filter((q) => missed.has(q.id)) }, { test: false, local: true });
          setMissedRound(again);
          void again.start();
        }}
        onRetake={async () => {
          if (await confirmDialog({ title: t("retakeTitle"), body: t("retakeBody"), confirmLabel: t("retake") })) retake();
        }}
      />
    );
  if (state.phase === "starting") return <LoadState error={state.error} status={null} onRetry={() => void session.start()} rows={3} />;
  if (state.phase === "review") return <Review session={session} state={state} />;
  return <Running session={session} state={state} test={test} quiz={quiz} />;
}

function BackToChat({ close }: { close: () => void }) {
  const t = useTranslations("app.learn.quiz.player");
  return (
    <button type="button" className={buttonClass("secondary")} onClick={close} data-testid="quiz-back">
      {t("backToChat")}
    </button>
  );
}

function Intro({ quiz, state, onStart }: { quiz: Quiz; state: PlayerState; onStart: () => void }) {
  const t = useTranslations("app.learn.quiz.player");
  const minutes = quiz.timeLimitSec ? Math.round(quiz.timeLimitSec / 60) : null;
  const meta = [t("questions", { count: quiz.questions.length }), minutes ? t("minutes", { count: minutes }) : t("untimed"), quiz.examFormat].filter(Boolean).join(" · ");
  return (
    <LearnPage>
      <div className={styles.intro} data-testid="test-intro">
        <LearnPageHeader title={quiz.title} subtitle={meta} />
        <p className={styles.introText}>{t("introText")}</p>
        {state.error && (
          <p className={styles.error} role="alert">
            {state.error}
          </p>
        )}
        <button type="button" className={buttonClass("primary", "lg")} onClick={onStart} disabled={state.busy} data-testid="test-start">
          {t("start")}
        </button>
      </div>
    </LearnPage>
  );
}

function Timer({ left }: { left: number | null }) {
  const t = useTranslations("app.learn.quiz.player");
  if (left === null) return null;
  const urgent = left <= URGENT_MS;
  return (
    <span className={cx(styles.timer, urgent && styles.urgent)} data-testid="quiz-timer" data-urgent={urgent || undefined} role="timer" aria-label={t("timerLeft", { time: timerText(left) })}>
      <ToolGlyph name="timer" size={16} />
      {timerText(left)}
    </span>
  );
}

const isField = (el: EventTarget | null) => el instanceof HTMLElement && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));

function Running({ session, state, test, quiz }: { session: AttemptSession; state: PlayerState; test: boolean; quiz: Pick<Quiz, "setId"> }) {
  const t = useTranslations("app.learn.quiz.player");
  const questions = session.questions;
  const total = questions.length;
  const question = questions[state.index]!;
  const result = test ? null : (state.checked[question.id] ?? null);
  const last = state.index === total - 1;
  const value = state.values[question.id];

  // Enter moves on once the open question has its result (a field's own Enter checks it first).
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (test || e.key !== "Enter" || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || !result) return;
    if (e.target instanceof HTMLElement && e.target.closest("a")) return;
    e.preventDefault();
    void session.next();
  };

  const done = test ? questions.filter((q) => isAnswered(q, state.values[q.id])).length : Object.keys(state.checked).length;
  return (
    <LearnPage>
      <div className={styles.player} onKeyDown={onKeyDown} data-testid="quiz-player" data-mode={test ? "test" : "practice"}>
        <div className={styles.top}>
          <span className={styles.count} data-testid="quiz-position">
            {t("position", { n: state.index + 1, total })}
          </span>
          <LearnProgress value={done / total} label={t("progress")} />
          <Timer left={state.left} />
        </div>
        <QuestionView
          key={question.id}
          question={question}
          number={state.index + 1}
          value={value}
          onChange={(v) => session.setValue(v)}
          result={result}
          showFeedback={!test}
          onSubmit={test ? undefined : (v) => void session.check(v)}
          instant={!test}
          keyboard
          busy={state.busy}
          aside={
            <span className={styles.aside}>
              {test && (
                <button type="button" className={cx(buttonClass("ghost", "sm"), state.flags[question.id] && styles.flagged)} aria-pressed={!!state.flags[question.id]} onClick={() => session.toggleFlag()} data-testid="quiz-flag">
                  <ToolGlyph name="flag" size={14} />
                  {state.flags[question.id] ? t("flagged") : t("flag")}
                </button>
              )}
              <ChatLink className={buttonClass("ghost", "sm")} href={studyChatPath({ q: t("helpPrompt", { question: question.prompt_md }), set: quiz.setId ?? undefined })} data-testid="quiz-help">
                <ToolGlyph name="tutor" size={14} />
                {t("help")}
              </ChatLink>
            </span>
          }
        />
        {state.error && (
          <p className={styles.error} role="alert">
            {state.error}
          </p>
        )}
        <div className={styles.nav}>
          {test ? (
            <>
              <button type="button" className={buttonClass("secondary")} disabled={state.index === 0} onClick={() => session.go(state.index - 1)} data-testid="quiz-prev">
                {t("previous")}
              </button>
              <span className={styles.grow} />
              <button type="button" className={buttonClass("ghost")} onClick={() => session.openReview()} data-testid="quiz-review">
                {t("reviewAnswers")}
              </button>
              {last ? (
                <button type="button" className={buttonClass("primary")} onClick={() => session.openReview()} data-testid="quiz-finish">
                  {t("finish")}
                </button>
              ) : (
                <button type="button" className={buttonClass("primary")} onClick={() => session.go(state.index + 1)} data-testid="quiz-next">
                  {t("next")}
                </button>
              )}
            </>
          ) : (
            <>
              <span className={styles.grow} />
              {result && (
                <button type="button" className={buttonClass("primary")} disabled={state.busy} onClick={() => void session.next()} data-testid="quiz-next">
                  {last ? t("seeResults") : t("next")}
                </button>
              )}
            </>
          )}
        </div>
        {test && (
          <nav className={styles.dots} aria-label={t("questionsNav")}>
            {questions.map((q, i) => (
              <button
                key={q.id}
                type="button"
                className={cx(styles.dot, i === state.index && styles.dotOn, isAnswered(q, state.values[q.id]) && styles.dotDone, state.flags[q.id] && styles.dotFlag)}
                aria-current={i === state.index ? "step" : undefined}
                aria-label={t("goTo", { n: i + 1 })}
                onClick={() => session.go(i)}
              >
                {i + 1}
              </button>
            ))}
          </nav>
        )}
        {!test && (
          <p className={styles.hint} aria-hidden="true">
            {t("enterHint")}
          </p>
        )}
      </div>
      <EnterOutsideFields active={!test && !!result} onEnter={() => void session.next()} />
    </LearnPage>
  );
}

/** Enter pressed with the focus outside the player (on the sheet itself) still moves on. */
function EnterOutsideFields({ active, onEnter }: { active: boolean; onEnter: () => void }) {
  useEffect(() => {
    if (!active) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Enter" || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || isField(e.target)) return;
      if (e.target instanceof HTMLElement && (e.target.closest("[data-testid=quiz-player]") || e.target.closest("a,button"))) return;
      e.preventDefault();
      onEnter();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, onEnter]);
  return null;
}

function Review({ session, state }: { session: AttemptSession; state: PlayerState }) {
  const t = useTranslations("app.learn.quiz.player");
  const questions = session.questions;
  const answered = questions.filter((q) => isAnswered(q, state.values[q.id])).length;
  const flagged = questions.filter((q) => state.flags[q.id]).length;
  return (
    <LearnPage>
      <div className={styles.player} data-testid="test-review">
        <div className={styles.top}>
          <h3 className={styles.reviewTitle}>{t("reviewTitle")}</h3>
          <span className={styles.grow} />
          <Timer left={state.left} />
        </div>
        <p className={styles.count} data-testid="review-summary">
          {t("reviewSummary", { answered, total: questions.length, flagged })}
        </p>
        <ol className={styles.reviewList}>
          {questions.map((q, i) => {
            const done = isAnswered(q, state.values[q.id]);
            return (
              <li key={q.id}>
                <button type="button" className={styles.reviewRow} onClick={() => session.go(i)} data-review-row={q.id} data-answered={done || undefined} data-flagged={state.flags[q.id] || undefined}>
                  <span className={styles.reviewNumber}>{i + 1}</span>
                  <span className={styles.reviewPrompt}>{q.prompt_md}</span>
                  {state.flags[q.id] && <ToneBadge tone="warn">{t("flagged")}</ToneBadge>}
                  <ToneBadge tone={done ? "info" : "neutral"}>{done ? t("answered") : t("blank")}</ToneBadge>
                </button>
              </li>
            );
          })}
        </ol>
        {state.error && (
          <p className={styles.error} role="alert">
            {state.error}
          </p>
        )}
        <div className={styles.nav}>
          <button type="button" className={buttonClass("secondary")} onClick={() => session.go(state.index)}>
            {t("backToQuestions")}
          </button>
          <span className={styles.grow} />
          <button type="button" className={buttonClass("primary")} disabled={state.busy} onClick={() => void session.submit()} data-testid="test-submit">
            {t("submitTest")}
          </button>
        </div>
      </div>
    </LearnPage>
  );
}

const BAND_TONE = { outstanding: "correct", strong: "correct", good: "accent", getting: "warn", rough: "warn" } as const;

function ResultsHead({ state, total, correct }: { state: PlayerState; total: number; correct: number }) {
  const t = useTranslations("app.learn.quiz.player");
  const r = state.results!;
  const ratio = r.max > 0 ? r.score / r.max : 0;
  const band = scoreBand(ratio);
  return (
    <div className={styles.resultsHead}>
      <ScoreRing value={ratio} tone={BAND_TONE[band]} label={`${Math.round(ratio * 100)}%`} sublabel={t(`band.${band}`)} />
      <div>
        {state.timedOut && <p className={styles.count}>{t("timeUp")}</p>}
        <p className={styles.score} data-testid="quiz-score">
          {t("scoreLine", { correct, total, score: r.score, max: r.max })}
        </p>
      </div>
    </div>
  );
}

function TopicRows({ byTopic }: { byTopic: Record<string, { score: number; max: number }> }) {
  const t = useTranslations("app.learn.quiz.player");
  const rows = topicMastery(byTopic);
  if (rows.length === 0) return null;
  return (
    <section className={styles.topics}>
      <h3 className={styles.sectionTitle}>{t("byTopic")}</h3>
      <ul className={styles.topicList}>
        {rows.map((row) => (
          <li key={row.topic} className={styles.topicRow} data-topic={row.topic} data-status={row.status}>
            <span className={styles.topicName}>{row.topic}</span>
            <span className={styles.count}>{t("points", { score: row.score, max: row.max })}</span>
            <ToneBadge tone={row.status === "mastered" ? "mastered" : row.status === "close" ? "info" : "needs"}>{t(`mastery.${row.status}`)}</ToneBadge>
          </li>
        ))}
      </ul>
    </section>
  );
}

function AnswerList({ questions, state }: { questions: AttemptSession["questions"]; state: PlayerState }) {
  return (
    <ol className={styles.answers} data-testid="quiz-answers">
      {questions.map((q, i) => (
        <li key={q.id}>
          <QuestionView question={q} number={i + 1} value={state.values[q.id]} onChange={() => {}} result={state.checked[q.id] ?? { correct: false, score: 0, max: q.points ?? 1, expected: "" }} compact />
        </li>
      ))}
    </ol>
  );
}

function Results({ quiz, state, test, close, onMissed, onRetake }: { quiz: Quiz; state: PlayerState; test: boolean; close: () => void; onMissed: () => void; onRetake: () => void }) {
  const t = useTranslations("app.learn.quiz.player");
  const [reviewing, setReviewing] = useState(false);
  const r = state.results!;
  const total = quiz.questions.length;
  const correct = quiz.questions.filter((q) => state.checked[q.id]?.correct).length;
  return (
    <LearnPage>
      <div className={styles.results} data-testid="quiz-results" data-mode={test ? "test" : "practice"}>
        <ResultsHead state={state} total={total} correct={correct} />
        <TopicRows byTopic={r.byTopic} />
        <div className={styles.actions}>
          <button type="button" className={buttonClass("secondary")} aria-expanded={reviewing} onClick={() => setReviewing((v) => !v)} data-testid="quiz-review-answers">
            {t("reviewAnswers")}
          </button>
          {r.missed.length > 0 && (
            <button type="button" className={buttonClass("primary")} onClick={onMissed} data-testid="quiz-missed">
              {t("missedAgain", { count: r.missed.length })}
            </button>
          )}
          <button type="button" className={buttonClass("secondary")} onClick={onRetake} data-testid="quiz-retake">
            {t("retake")}
          </button>
          <ChatLink className={buttonClass("secondary")} href={studyChatPath({ q: t("cardsPrompt", { title: quiz.title }), set: quiz.setId ?? undefined })} data-testid="quiz-make-cards">
            {t("makeCards")}
          </ChatLink>
          <BackToChat close={close} />
        </div>
        {reviewing && <AnswerList questions={quiz.questions} state={state} />}
      </div>
    </LearnPage>
  );
}

function MissedRound({ session, quiz, onDone }: { session: AttemptSession; quiz: Pick<Quiz, "setId" | "title">; onDone: () => void }) {
  const t = useTranslations("app.learn.quiz.player");
  const state = useSession(session);
  if (state.phase === "results" && state.results) {
    const total = session.questions.length;
    const correct = session.questions.filter((q) => state.checked[q.id]?.correct).length;
    return (
      <LearnPage>
        <div className={styles.results} data-testid="missed-results">
          <ResultsHead state={state} total={total} correct={correct} />
          <TopicRows byTopic={state.results.byTopic} />
          <div className={styles.actions}>
            <button type="button" className={buttonClass("primary")} onClick={onDone} data-testid="missed-done">
              {t("backToResults")}
            </button>
          </div>
        </div>
      </LearnPage>
    );
  }
  if (state.phase === "starting") return <LoadState error={state.error} status={null} onRetry={() => void session.start()} rows={3} />;
  return (
    <div data-testid="missed-round">
      <p className={styles.roundNote}>{t("missedRound", { title: quiz.title })}</p>
      <Running session={session} state={state} test={false} quiz={quiz} />
    </div>
  );
}
