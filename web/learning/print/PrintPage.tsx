// Printable quizzes and tests (with or without the answer key), flashcard decks and notes, at
// "/app/learn/print/:kind/:id". `print=1` opens the print dialog by itself, `key=1` asks for the
// key (shown only when the quiz has one).

import { useTranslations } from "../../core/i18n";
import { Link, useSearchParams } from "../../core/router/router";
import { Markdown } from "../../content/markdown";
import { cx } from "../../kit/cx";
import { cardFaces } from "../cards/faces";
import type { Deck, EduApi, Notes, Quiz, StudySet } from "../edu-api";
import { LoadState } from "../kit/parts";
import { choiceLetter } from "../question/logic";
import type { Question } from "../types";
import { useEduApi, useEduData } from "../use-edu";
import { expectedAnswer, pointsOf } from "./logic";
import { AnswerLines, NameBox, PrintView } from "./PrintView";
import styles from "./print.module.css";

const printPath = (kind: string, id: string) => `/app/learn/print/${encodeURIComponent(kind)}/${encodeURIComponent(id)}`;

export function PrintPage({ kind, id }: { kind: string; id: string }) {
  const t = useTranslations("app.learn.print");
  const query = useSearchParams();
  const autoPrint = query.get("print") === "1";
  const api = useEduApi();
  if (kind === "quiz" || kind === "test") return <QuizPrint api={api} kind={kind} id={id} wantKey={query.get("key") === "1"} autoPrint={autoPrint} />;
  if (kind === "deck") return <DeckPrint api={api} id={id} autoPrint={autoPrint} />;
  if (kind === "notes") return <NotesPrint api={api} id={id} autoPrint={autoPrint} />;
  return (
    <PrintView title={t("cantPrint")}>
      <p className={styles.quiet} data-testid="print-unsupported">
        {t("cantPrint")}
      </p>
    </PrintView>
  );
}

/** The frame while loading or after a failure: placeholder rows, or the notice with a retry. */
function Loading({ loaded }: { loaded: { error: unknown; status: number | null; reload: () => void } }) {
  return (
    <PrintView title="">
      <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={6} />
    </PrintView>
  );
}

function QuizPrint({ api, kind, id, wantKey, autoPrint }: { api: EduApi | null; kind: string; id: string; wantKey: boolean; autoPrint: boolean }) {
  const t = useTranslations("app.learn.print");
  const loaded = useEduData<Quiz>(api ? `print:quiz:${id}:${wantKey ? "key" : "plain"}` : null, () => api!.quiz(id, { key: wantKey }));
  const quiz = loaded.data;
  if (!quiz) return <Loading loaded={loaded} />;
  const withKey = wantKey && quiz.hasKey === true;
  const points = quiz.questions.reduce((sum, q) => sum + pointsOf(q), 0);
  const subtitle = [
    t("questions", { count: quiz.questions.length }),
    t("points", { count: points }),
    quiz.timeLimitSec ? t("minutes", { count: Math.round(quiz.timeLimitSec / 60) }) : null,
    quiz.examFormat || null,
  ]
    .filter(Boolean)
    .join(" · ");
  const path = printPath(kind, id);
  // The plain copy cannot tell whether a key is stored, so it offers the choice; a copy that
  // asked for the key and came without one knows there is none.
  const toolbar = withKey || !wantKey ? <KeyChoice path={path} withKey={withKey} /> : null;
  return (
    <PrintView title={withKey ? t("withKey", { title: quiz.title }) : quiz.title} subtitle={subtitle} toolbar={toolbar} autoPrint={autoPrint}>
      {!withKey && <NameBox />}
      <ol className={styles.questions} data-testid="print-questions" data-key={withKey ? "shown" : "hidden"}>
        {quiz.questions.map((q, i) => (
          <PrintQuestion key={q.id} q={q} n={i + 1} withKey={withKey} />
        ))}
      </ol>
    </PrintView>
  );
}

function KeyChoice({ path, withKey }: { path: string; withKey: boolean }) {
  const t = useTranslations("app.learn.print");
  return (
    <span className={styles.choice} role="group" aria-label={t("keyChoice")}>
      <Link className={styles.barButton} href={path} replace aria-current={!withKey} data-testid="print-without-key">
        {t("withoutKeyLink")}
      </Link>
      <Link className={styles.barButton} href={path + "?key=1"} replace aria-current={withKey} data-testid="print-with-key">
        {t("withKeyLink")}
      </Link>
    </span>
  );
}

const LINES: Record<string, number> = { fill: 1, numeric: 1, math: 3, short: 5 };

function PrintQuestion({ q, n, withKey }: { q: Question; n: number; withKey: boolean }) {
  const t = useTranslations("app.learn.print");
  const tk = useTranslations("app.learn.question.kinds");
  const expected = withKey ? expectedAnswer(q) : "";
  const answerList = Array.isArray(q.answer) ? q.answer.map(String) : q.answer === undefined || q.answer === null ? [] : [String(q.answer)];
  const choices = q.choices ?? [];
  const rubric = withKey && q.kind === "short" ? ((q as { rubric_md?: unknown }).rubric_md as string | undefined) : undefined;
  const showExpected = expected !== "" && q.kind !== "mcq" && q.kind !== "multi";
  return (
    <li className={styles.question} data-question={q.id}>
      <div className={styles.qHead}>
        <span className={styles.qNumber}>{n}.</span>
        <div className={styles.qPrompt}>
          <Markdown text={q.prompt_md} document cards={false} />
        </div>
      </div>
      <div className={styles.qMeta} style={{ marginInlineStart: "var(--space-6)" }}>
        {t("pts", { count: pointsOf(q) })} · {tk.has(q.kind) ? tk(q.kind) : q.kind}
      </div>
      {(q.kind === "mcq" || q.kind === "multi") && (
        <ul className={styles.choices}>
          {choices.map((c, i) => (
            <li key={c.id} className={styles.choiceRow} data-choice={c.id}>
              <span className={cx(styles.marker, q.kind === "multi" && styles.square, withKey && answerList.includes(c.id) && styles.filled)} data-correct={withKey && answerList.includes(c.id) ? "" : undefined}>
                {choiceLetter(i)}
              </span>
              <Markdown text={c.md} document cards={false} />
            </li>
          ))}
        </ul>
      )}
      {q.kind === "truefalse" && (
        <div className={styles.trueFalse}>
          {[true, false].map((v) => (
            <span key={String(v)} className={styles.choiceRow}>
              <span className={cx(styles.marker, withKey && q.answer === v && styles.filled)} data-correct={withKey && q.answer === v ? "" : undefined} />
              {t(v ? "true" : "false")}
            </span>
          ))}
        </div>
      )}
      {q.kind === "order" && (
        <ul className={styles.choices}>
          {choices.map((c) => (
            <li key={c.id} className={styles.choiceRow}>
              <span className={cx(styles.marker, styles.square)}>{withKey && answerList.includes(c.id) ? answerList.indexOf(c.id) + 1 : ""}</span>
              <Markdown text={c.md} document cards={false} />
            </li>
          ))}
        </ul>
      )}
      {!withKey && LINES[q.kind] !== undefined && <AnswerLines count={LINES[q.kind]} />}
      {withKey && (showExpected || rubric || q.explanation_md) && (
        <div className={styles.keyBox} data-testid="print-key">
          {showExpected && (
            <p>
              <span className={styles.keyLabel}>{t("answer")}</span>
              {expected}
            </p>
          )}
          {rubric && (
            <p>
              <span className={styles.keyLabel}>{t("rubric")}</span>
              {rubric}
            </p>
          )}
          {q.explanation_md && <Markdown text={q.explanation_md} document cards={false} />}
        </div>
      )}
    </li>
  );
}

function DeckPrint({ api, id, autoPrint }: { api: EduApi | null; id: string; autoPrint: boolean }) {
  const t = useTranslations("app.learn.print");
  const loaded = useEduData<Deck>(api ? "deck:" + id : null, () => api!.deck(id));
  const deck = loaded.data;
  if (!deck) return <Loading loaded={loaded} />;
  return (
    <PrintView title={deck.title} subtitle={t("cards", { count: deck.cards.length })} autoPrint={autoPrint}>
      <table className={styles.table} data-testid="print-deck">
        <thead>
          <tr>
            <th className={styles.num}>#</th>
            <th>{t("cardFront")}</th>
            <th>{t("cardBack")}</th>
          </tr>
        </thead>
        <tbody>
          {deck.cards.map((card, i) => {
            const faces = cardFaces(card);
            return (
              <tr key={card.id} className={styles.cardRow}>
                <td className={styles.num}>{i + 1}</td>
                <td>
                  <Markdown text={faces.front} document cards={false} />
                </td>
                <td>
                  <Markdown text={faces.back} document cards={false} />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </PrintView>
  );
}

function NotesPrint({ api, id, autoPrint }: { api: EduApi | null; id: string; autoPrint: boolean }) {
  const t = useTranslations("app.learn.print");
  const loaded = useEduData<Notes>(api ? "notes:" + id : null, () => api!.notes(id));
  const notes = loaded.data;
  const setId = notes?.setId ?? null;
  // A set that cannot be read leaves the sources with generic names.
  const found = useEduData<{ set: StudySet | null }>(api && setId ? "print:set:" + setId : null, () => api!.set(setId!).then((set) => ({ set }), () => ({ set: null })));
  if (!notes) return <Loading loaded={loaded} />;
  if (setId && !found.data) return <Loading loaded={{ error: null, status: null, reload: found.reload }} />;
  const set = found.data?.set ?? null;
  const titles = new Map((set?.sources ?? []).map((s) => [s.id, s.title]));
  const citations = notes.citations ?? [];
  return (
    <PrintView title={notes.title} subtitle={set?.title} autoPrint={autoPrint}>
      <Markdown text={notes.bodyMd} document cards={false} />
      {citations.length > 0 && (
        <section className={styles.sources} data-testid="print-sources">
          <h2>{t("sources")}</h2>
          <ol>
            {citations.map((c, i) => (
              <li key={i}>
                {(c.sourceId && titles.get(c.sourceId)) || t("source")}
                {typeof c.page === "number" ? t("page", { page: c.page }) : ""}
                {c.quote ? ` — “${c.quote}”` : ""}
              </li>
            ))}
          </ol>
        </section>
      )}
    </PrintView>
  );
}
