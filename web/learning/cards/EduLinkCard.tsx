// The study card of a study link standing alone in a reply: a summary of the item and its main
// action without leaving the chat. A quiz plays in the card, a deck shows its first cards to flip;
// notes, plans, sets, tests and assignments link to where they open; a batch of graded work shows
// its grades.

import { useState, type ReactNode } from "react";
import { plainSnippet } from "../../conversation";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import type { Deck, EduApi, Notes, Plan, Quiz, ReviewDue, StudySet } from "../edu-api";
import { LearnProgress } from "../kit/parts";
import { clockTime, useRelativeDay } from "../kit/time";
import { ChatLink } from "../study/chat-link";
import { studyChatPath, studyPath } from "../study/targets";
import { BatchCard } from "./BatchCard";
import { FlipCard } from "./FlipCard";
import { CardBoundary, CardFrame } from "./Frame";
import { cardCache, cardKey, useCardData } from "./load";
import { QuizBody, QuizFoot, quizMeta } from "./QuizCard";
import styles from "./cards.module.css";

export interface EduLinkCardProps {
  kind: string;
  id: string;
  label: string;
}

const CARD_KINDS = new Set(["quiz", "test", "deck", "notes", "plan", "set", "assignment", "batch"]);

export function EduLinkCard({ kind, id, label }: EduLinkCardProps) {
  const [round, setRound] = useState(0);
  if (!CARD_KINDS.has(kind)) return <span className={styles.plain}>{label}</span>;
  const retry = () => {
    cardCache.drop(cardKey(kind, id));
    setRound((r) => r + 1);
  };
  return (
    <div className={styles.place}>
      <CardBoundary key={round} kind={kind} label={label} onRetry={retry}>
        <KindCard kind={kind} id={id} label={label} round={round} />
      </CardBoundary>
    </div>
  );
}

function KindCard({ kind, id, label, round }: EduLinkCardProps & { round: number }) {
  switch (kind) {
    case "quiz":
      return <QuizCard id={id} label={label} round={round} />;
    case "test":
      return <TestCard id={id} label={label} round={round} />;
    case "deck":
      return <DeckCard id={id} label={label} round={round} />;
    case "notes":
      return <NotesCard id={id} label={label} round={round} />;
    case "plan":
      return <PlanCard id={id} label={label} round={round} />;
    case "set":
      return <SetCard id={id} label={label} round={round} />;
    case "batch":
      return <BatchCard id={id} label={label} />;
    default:
      return <AssignmentCard id={id} label={label} />;
  }
}

interface CardProps {
  id: string;
  label: string;
  round: number;
}

/** A card's data by its shared key, and the frame's loading and failed states. */
function useCard<T>(kind: string, id: string, round: number, load: (api: EduApi) => Promise<T>) {
  const { api, data, error } = useCardData(cardKey(kind, id), round, load);
  return { api, data, error, loading: !data && !error };
}

const joined = (parts: (string | false | null | undefined)[]) => parts.filter(Boolean).join(" · ");

function QuizCard({ id, label, round }: CardProps) {
  const t = useTranslations("app.learn.cards.quiz");
  const { api, data, error, loading } = useCard<Quiz>("quiz", id, round, (a) => a.quiz(id));
  return (
    <CardFrame kind="quiz" title={data?.title ?? label} meta={data && quizMeta(data, t)} loading={loading} error={error} foot={<QuizFoot id={id} />}>
      {data && api && <QuizBody api={api} quiz={data} />}
    </CardFrame>
  );
}

function TestCard({ id, label, round }: CardProps) {
  const t = useTranslations("app.learn.cards.test");
  const tq = useTranslations("app.learn.cards.quiz");
  const { data, error, loading } = useCard<Quiz>("test", id, round, (a) => a.quiz(id));
  let meta: string | null = null;
  let body: ReactNode = null;
  if (data) {
    const limit = data.timeLimitSec && data.timeLimitSec > 0 ? data.timeLimitSec : null;
    meta = joined([tq("questions", { count: data.questions.length }), limit ? t("minutes", { count: Math.round(limit / 60) }) : t("untimed"), data.examFormat]);
    const points = data.questions.reduce((sum, q) => sum + (q.points ?? 1), 0);
    const topics = [...new Set(data.questions.map((q) => q.topic).filter((x): x is string => !!x))];
    body = (
      <>
        <p className={styles.text}>{t("points", { count: points }) + (limit ? t("onClock", { time: clockTime(limit) }) : t("revealed"))}</p>
        {topics.length > 0 && <p className={styles.quiet}>{t("covers", { topics: topics.join(", ") })}</p>}
      </>
    );
  }
  return (
    <CardFrame
      kind="test"
      title={data?.title ?? label}
      meta={meta}
      loading={loading}
      error={error}
      foot={
        <>
          <ChatLink className={styles.primary} href={studyPath("test:" + id)}>
            {t("start")}
          </ChatLink>
          <Link className={styles.link} href={`/app/learn/print/test/${encodeURIComponent(id)}?print=1`}>
            {tq("exportPdf")}
          </Link>
        </>
      }
    >
      {body}
    </CardFrame>
  );
}

interface DeckData {
  deck: Deck;
  due: number;
}

function DeckCard({ id, label, round }: CardProps) {
  const t = useTranslations("app.learn.cards.deck");
  const { data, error, loading } = useCard<DeckData>("deck", id, round, async (a) => {
    // The due count is extra: when it cannot be read, every card counts as due.
    const [deck, due] = await Promise.all([a.deck(id), a.reviewDue({ deckId: id, limit: 500 }).catch((): ReviewDue | null => null)]);
    const counts = due?.counts;
    return { deck, due: counts ? (counts.new ?? 0) + (counts.learning ?? 0) + (counts.review ?? 0) : deck.cards.length };
  });
  const [flipped, setFlipped] = useState<Record<string, boolean>>({});
  const deck = data?.deck;
  return (
    <CardFrame
      kind="deck"
      title={deck?.title ?? label}
      meta={deck && joined([t("cards", { count: deck.cards.length }), deck.description])}
      loading={loading}
      error={error}
      foot={
        <>
          <ChatLink className={styles.primary} href={studyPath("deck:" + id)} data-testid="deck-study">
            {data && data.due > 0 ? t("studyDue", { due: data.due }) : t("study")}
          </ChatLink>
          <ChatLink className={styles.link} href={studyPath("deck:" + id + ":cards")}>
            {t("all")}
          </ChatLink>
        </>
      }
    >
      {deck && (
        <>
          <div className={styles.strip}>
            {deck.cards.slice(0, 3).map((card) => (
              <div key={card.id} className={styles.stripCard}>
                <FlipCard card={card} size="sm" flipped={!!flipped[card.id]} onFlip={() => setFlipped((f) => ({ ...f, [card.id]: !f[card.id] }))} />
              </div>
            ))}
          </div>
          <p className={styles.quiet}>{t("tap")}</p>
        </>
      )}
    </CardFrame>
  );
}

const DEPTHS: Record<string, string> = { summary: "summary", standard: "standard", comprehensive: "comprehensive" };

function NotesCard({ id, label, round }: CardProps) {
  const t = useTranslations("app.learn.cards.notes");
  const tq = useTranslations("app.learn.cards.quiz");
  const { data, error, loading } = useCard<Notes>("notes", id, round, (a) => a.notes(id));
  const citations = data?.citations?.length ?? 0;
  const depth = data?.depth && DEPTHS[data.depth] ? t(`depth.${DEPTHS[data.depth]}`) : null;
  return (
    <CardFrame
      kind="notes"
      title={data?.title ?? label}
      meta={data && joined([depth, citations > 0 && t("citations", { count: citations })])}
      loading={loading}
      error={error}
      foot={
        <>
          <ChatLink className={styles.primary} href={studyPath("notes:" + id)}>
            {t("open")}
          </ChatLink>
          <Link className={styles.link} href={`/app/learn/print/notes/${encodeURIComponent(id)}?print=1`}>
            {tq("exportPdf")}
          </Link>
        </>
      }
    >
      {data && <p className={styles.snippet}>{plainSnippet(data.bodyMd ?? "", 320)}</p>}
    </CardFrame>
  );
}

function PlanCard({ id, label, round }: CardProps) {
  const t = useTranslations("app.learn.cards.plan");
  const day = useRelativeDay();
  const { data, error, loading } = useCard<Plan>("plan", id, round, (a) => a.plan(id));
  const items = data?.items ?? [];
  const done = items.filter((i) => i.done).length;
  const nextItem = items.find((i) => !i.done);
  return (
    <CardFrame
      kind="plan"
      title={data?.title ?? label}
      meta={data && joined([t("sessions", { count: items.length }), data.examAt && t("exam", { when: day(data.examAt) })])}
      loading={loading}
      error={error}
      foot={
        <ChatLink className={styles.primary} href={studyPath("plan:" + id)}>
          {t("open")}
        </ChatLink>
      }
    >
      {data && (
        <>
          <div className={styles.progressRow}>
            <LearnProgress value={items.length ? done / items.length : 0} label={t("progress")} />
            <span className={styles.count}>
              {done}/{items.length}
            </span>
          </div>
          {nextItem && (
            <p className={styles.text}>
              <span className={styles.quiet}>{t("next")}</span> {nextItem.title}
              {nextItem.at ? " · " + day(nextItem.at) : ""}
            </p>
          )}
        </>
      )}
    </CardFrame>
  );
}

function SetCard({ id, label, round }: CardProps) {
  const t = useTranslations("app.learn.cards.set");
  const { data, error, loading } = useCard<StudySet>("set", id, round, (a) => a.set(id));
  const title = data ? (data.emoji ? `${data.emoji} ${data.title}` : data.title) : label;
  const meta =
    data &&
    joined([
      data.subject,
      t("sources", { count: data.sources?.length ?? 0 }),
      (data.notes?.length ?? 0) > 0 && t("notes", { count: data.notes.length }),
      (data.decks?.length ?? 0) > 0 && t("decks", { count: data.decks.length }),
      (data.quizzes?.length ?? 0) > 0 && t("quizzes", { count: data.quizzes.length }),
    ]);
  const turn = (key: string, glyphText: string) => (
    <ChatLink key={key} className={styles.chip} href={studyChatPath({ set: id, q: t(`prompts.${key}`, { title: data?.title ?? "" }) })}>
      {glyphText}
    </ChatLink>
  );
  return (
    <CardFrame
      kind="set"
      title={title}
      meta={meta}
      loading={loading}
      error={error}
      foot={
        <>
          <ChatLink className={styles.primary} href={studyPath("set:" + id)}>
            {t("open")}
          </ChatLink>
          <span role="group" aria-label={t("turnInto")} className={styles.turn}>
            <span className={styles.quiet}>{t("turnInto")}</span>
            {turn("notes", t("to.notes"))}
            {turn("cards", t("to.cards"))}
            {turn("quiz", t("to.quiz"))}
            {turn("plan", t("to.plan"))}
          </span>
        </>
      }
    >
      {data && <p className={styles.clamp2}>{data.description || t("empty")}</p>}
    </CardFrame>
  );
}

function AssignmentCard({ id, label }: { id: string; label: string }) {
  const t = useTranslations("app.learn.cards.assignment");
  return (
    <CardFrame
      kind="assignment"
      title={label || t("title")}
      meta={t("title")}
      foot={
        <ChatLink className={styles.primary} href={"/app?grade=" + encodeURIComponent(id)}>
          {t("review")}
        </ChatLink>
      }
    />
  );
}
