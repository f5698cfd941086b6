// Flash card review over the chat: all due cards, one deck's or one set's. The card shows its
// front; Space, Enter, a tap or a swipe flips it; the four answers show the interval each would
// give (computed here, before the user picks) and send the review; a card due again within the
// session comes back a few cards on.

import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { FlipCard } from "../cards/FlipCard";
import type { EduApi, ReviewDue } from "../edu-api";
import { buttonClass, Kbd, LearnPage } from "../kit/page";
import { LearnEmpty, LearnProgress, LoadState } from "../kit/parts";
import { ChatLink } from "../study/chat-link";
import { studyPath } from "../study/targets";
import { cardStateOr, preview, requeue, type Rating } from "../srs/fsrs";
import { useEduApi, useEduData } from "../use-edu";
import styles from "./ReviewSession.module.css";

type Due = ReviewDue["cards"][number];

export type ReviewScope = { kind: "all" } | { kind: "deck"; id: string } | { kind: "set"; id: string };

const RATING_KEYS: Rating[] = [1, 2, 3, 4];
const NAMES = { 1: "again", 2: "hard", 3: "good", 4: "easy" } as const;
/** The shortest swipe that counts, in CSS pixels. */
export const SWIPE_PX = 56;

/** What a horizontal swipe means: nothing, a flip, or a rating. */
export function swipeAction(dx: number, dy: number, flipped: boolean, rtl: boolean): "flip" | Rating | null {
  if (Math.abs(dx) < SWIPE_PX || Math.abs(dx) < 1.5 * Math.abs(dy)) return null;
  if (!flipped) return "flip";
  return (dx > 0) !== rtl ? 3 : 1;
}

async function loadScope(api: EduApi, scope: ReviewScope): Promise<{ cards: Due[]; title: string | null }> {
  if (scope.kind === "deck") {
    const [due, deck] = await Promise.all([api.reviewDue({ deckId: scope.id, limit: 200 }), api.deck(scope.id)]);
    return { cards: due.cards, title: deck.title };
  }
  if (scope.kind === "set") {
    const [due, set] = await Promise.all([api.reviewDue({ limit: 500 }), api.set(scope.id)]);
    const decks = new Set(set.decks.map((d) => d.id));
    return { cards: due.cards.filter((c) => c.deckId !== undefined && decks.has(c.deckId)), title: set.title };
  }
  return { cards: (await api.reviewDue({ limit: 200 })).cards, title: null };
}

const isField = (el: EventTarget | null) => el instanceof HTMLElement && el.closest("button,a,input,textarea,select,[contenteditable=true]") !== null;

export function ReviewSession({ scope, close, setTitle }: { scope: ReviewScope; close: () => void; setTitle: (t: string | null) => void }) {
  const api = useEduApi();
  const key = api ? "review:" + scope.kind + ":" + ("id" in scope ? scope.id : "") : null;
  // A session starts from a fresh load; a kept answer would show cards already reviewed.
  const [round] = useState(() => Date.now());
  const loaded = useEduData(key && key + ":" + round, () => loadScope(api!, scope));
  const t = useTranslations("app.learn.review");
  const title = loaded.data?.title ?? null;
  useEffect(() => {
    if (scope.kind !== "all") setTitle(title);
  }, [scope.kind, title, setTitle]);

  if (!loaded.data) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={3} />;
  return (
    <LearnPage>
      {scope.kind === "all" && <h3 className={styles.heading}>{t("dueToday")}</h3>}
      {scope.kind === "deck" && (
        <ChatLink className={styles.allCards} href={studyPath({ kind: "deck", id: scope.id, sub: "cards" })} data-testid="review-all-cards">
          {t("allCards")}
        </ChatLink>
      )}
      <Session api={api!} cards={loaded.data.cards} close={close} />
    </LearnPage>
  );
}

function Session({ api, cards, close }: { api: EduApi; cards: Due[]; close: () => void }) {
  const t = useTranslations("app.learn.review");
  const app = useApp();
  const [queue, setQueue] = useState<Due[]>(cards);
  const [flipped, setFlipped] = useState(false);
  const [reviewed, setReviewed] = useState(0);
  const [again, setAgain] = useState(0);
  const [busy, setBusy] = useState(false);
  // When the current card was shown: the review's duration, and the time its intervals are for.
  const [shownAt, setShownAt] = useState(() => Date.now());
  const current = queue[0];

  const outcomes = useMemo(() => (current ? preview(cardStateOr(current.state, shownAt), shownAt, { seed: current.id }) : null), [current, shownAt]);

  const rate = useCallback(
    async (rating: Rating) => {
      if (!current || busy) return;
      setBusy(true);
      try {
        const answer = await api.review({ cardId: current.id, rating, durationMs: Math.max(0, Date.now() - shownAt) });
        const state = answer.state;
        const now = Date.now();
        setQueue((q) => requeue(q[0]?.id === current.id ? [{ ...q[0], state }, ...q.slice(1)] : q, String(state.due ?? ""), now));
        setFlipped(false);
        setShownAt(now);
        setReviewed((n) => n + 1);
        if (rating === 1) setAgain((n) => n + 1);
      } catch (err) {
        app.toast(errorMessage(err), "error");
      } finally {
        setBusy(false);
      }
    },
    [api, app, busy, current, shownAt],
  );

  // Keys work anywhere in the window while a card shows, except in fields and on controls.
  useEffect(() => {
    if (!current) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.isComposing) return;
      if ((e.key === " " || e.key === "Enter") && !isField(e.target)) {
        e.preventDefault();
        setFlipped((f) => !f);
      } else if (flipped && /^[1-4]$/.test(e.key) && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement)) {
        e.preventDefault();
        void rate(Number(e.key) as Rating);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [current, flipped, rate]);

  const start = useRef<{ x: number; y: number; id: number } | null>(null);
  const swiped = useRef(false);
  const onPointerDown = (e: PointerEvent) => {
    start.current = { x: e.clientX, y: e.clientY, id: e.pointerId };
    swiped.current = false;
  };
  const onPointerUp = (e: PointerEvent) => {
    const s = start.current;
    start.current = null;
    if (!s || s.id !== e.pointerId) return;
    const rtl = getComputedStyle(e.currentTarget).direction === "rtl";
    const action = swipeAction(e.clientX - s.x, e.clientY - s.y, flipped, rtl);
    if (action === null) return;
    swiped.current = true;
    if (action === "flip") setFlipped(true);
    else void rate(action);
  };

  if (!current) {
    const done = reviewed > 0;
    return (
      <div className={styles.end} data-testid="review-end" data-state={done ? "done" : "empty"}>
        <LearnEmpty tool="cards" title={done ? t("done") : t("nothingDue")}>
          {done ? (again > 0 ? t("reviewedAgain", { count: reviewed, again }) : t("reviewed", { count: reviewed })) : t("caughtUp")}
        </LearnEmpty>
        <button type="button" className={buttonClass("primary")} onClick={close} data-testid="review-back">
          {t("backToChat")}
        </button>
      </div>
    );
  }

  const total = reviewed + queue.length;
  const quote = current.source?.quote;
  return (
    <div className={styles.session} data-testid="review-session">
      <div className={styles.progress}>
        <span data-testid="review-progress">{t("progress", { current: reviewed + 1, total })}</span>
        <LearnProgress value={reviewed / total} />
      </div>
      <div
        className={styles.cardArea}
        onPointerDown={onPointerDown}
        onPointerUp={onPointerUp}
        onPointerCancel={() => (start.current = null)}
        onClickCapture={(e) => {
          // The click that ends a swipe is not a tap.
          if (swiped.current) {
            swiped.current = false;
            e.stopPropagation();
            e.preventDefault();
          }
        }}
      >
        <FlipCard card={current} flipped={flipped} onFlip={() => setFlipped((f) => !f)} footer={t("flipHint")} />
      </div>
      {quote && <p className={styles.quote}>{t("fromNotes", { quote })}</p>}
      {flipped && outcomes ? (
        <div className={styles.ratings} role="group" aria-label={t("rate")}>
          {RATING_KEYS.map((g) => (
            <button key={g} type="button" className={`${buttonClass("secondary")} ${styles.rating}`} data-rating={g} disabled={busy} onClick={() => void rate(g)}>
              <span className={styles.ratingName}>{t(NAMES[g])}</span>
              <span className={styles.ratingInterval} data-testid="rating-interval">
                {outcomes[g].label}
              </span>
              <Kbd>{g}</Kbd>
            </button>
          ))}
        </div>
      ) : (
        <div className={styles.ratings}>
          <button type="button" className={buttonClass("primary", "lg")} onClick={() => setFlipped(true)} data-testid="review-show">
            {t("showAnswer")}
          </button>
        </div>
      )}
    </div>
  );
}
