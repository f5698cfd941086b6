// The thread: rows inside a scroller that follows the bottom. Long chats stay light: a row is
// drawn only once it comes near the viewport (until then a placeholder of a typical height holds
// its place), drawn rows skip layout and paint while off screen (content-visibility), and rows
// are memoised on their immutable model objects, so a streaming append renders only the last row.

import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import type { ChatMessage } from "../chat-model";
import { AssistantMessage, type AssistantMessageProps } from "./AssistantMessage";
import { JumpToLatest } from "./JumpToLatest";
import { PartBoundary } from "./PartBoundary";
import { UserMessage, type UserMessageProps } from "./UserMessage";
import { useStickToBottom } from "./useStickToBottom";
import type { T } from "./steps";
import styles from "./messages.module.css";

/** Rows drawn at once from the end, before any is seen. */
const EAGER_TAIL = 12;
const NEAR_MARGIN = "1500px 0px";

type Shared = Omit<AssistantMessageProps, "m" | "last" | "payments" | "changes"> & Omit<UserMessageProps, "m">;

export interface MessageListProps extends Shared {
  rows: readonly ChatMessage[];
  /** The chat's turn is streaming. */
  streaming: boolean;
  /** Anything drawn after the rows (the composer's follow-ups, a pending send). */
  footer?: ReactNode;
  /** Anything drawn before the rows, inside the scroller (the way to earlier messages). */
  header?: ReactNode;
  /** Extra props per row (payments, changes). */
  extra?(row: ChatMessage): Partial<AssistantMessageProps>;
}

interface RowProps {
  m: ChatMessage;
  last: boolean;
  shared: Shared;
  extra?: Partial<AssistantMessageProps>;
}

const Row = memo(function Row({ m, last, shared, extra }: RowProps) {
  return (
    <PartBoundary part={m} text={m.content}>
      {m.role === "user" ? (
        <UserMessage m={m} markDevice={shared.markDevice} thisDevice={shared.thisDevice} devices={shared.devices} onEdit={shared.onEdit} />
      ) : (
        <AssistantMessage {...shared} {...extra} m={m} last={last} />
      )}
    </PartBoundary>
  );
}, sameRow);

function sameRow(a: RowProps, b: RowProps): boolean {
  return a.m === b.m && a.last === b.last && shallowSame(a.shared, b.shared) && shallowSame(a.extra ?? {}, b.extra ?? {});
}

/** The page passes stable callbacks, so props compare by identity member by member. */
function shallowSame(x: object, y: object): boolean {
  const keys = new Set([...Object.keys(x), ...Object.keys(y)]);
  return [...keys].every((k) => (x as Record<string, unknown>)[k] === (y as Record<string, unknown>)[k]);
}

function LazyRow({ observer, eager, children }: { observer: IntersectionObserver | null; eager: boolean; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(eager);
  useEffect(() => {
    const el = ref.current;
    if (near || !el || !observer) return;
    (el as HTMLDivElement & { reveal?: () => void }).reveal = () => setNear(true);
    observer.observe(el);
    return () => observer.unobserve(el);
  }, [near, observer]);
  return (
    <div ref={ref} className={near ? styles.row : styles.rowPending} data-row="">
      {near ? children : null}
    </div>
  );
}

/** Rows go in memoised blocks, so an append re-renders one block instead of visiting every row. */
const BLOCK = 40;

interface BlockProps {
  rows: readonly ChatMessage[];
  /** Index of the block's first row. */
  start: number;
  eagerFrom: number;
  /** The last assistant row's id when it is in this block. */
  lastId: string | null;
  observer: IntersectionObserver | null;
  shared: Shared;
  extra?(row: ChatMessage): Partial<AssistantMessageProps>;
}

const Block = memo(
  function Block({ rows, start, eagerFrom, lastId, observer, shared, extra }: BlockProps) {
    return rows.map((m, i) => (
      <LazyRow key={m.id} observer={observer} eager={start + i >= eagerFrom}>
        <Row m={m} last={m.id === lastId} shared={shared} extra={extra?.(m)} />
      </LazyRow>
    ));
  },
  (a, b) =>
    a.rows.length === b.rows.length &&
    a.rows.every((m, i) => m === b.rows[i]) &&
    a.start === b.start &&
    a.lastId === b.lastId &&
    a.observer === b.observer &&
    a.extra === b.extra &&
    eagerIn(a) === eagerIn(b) &&
    shallowSame(a.shared, b.shared),
);

/** Where eager rows start within the block (only that matters to it). */
const eagerIn = (p: BlockProps) => Math.min(Math.max(p.eagerFrom, p.start), p.start + p.rows.length);

export function MessageList({ rows, streaming, footer, header, extra, ...shared }: MessageListProps) {
  const t = useTranslations("app.messages") as T;
  const { scrollerRef, contentRef, away, jump } = useStickToBottom(streaming);
  const [observer, setObserver] = useState<IntersectionObserver | null>(null);
  useEffect(() => {
    const io = new IntersectionObserver(
      (entries) => {
        for (const e of entries) if (e.isIntersecting) (e.target as HTMLElement & { reveal?: () => void }).reveal?.();
      },
      { root: scrollerRef.current, rootMargin: NEAR_MARGIN },
    );
    setObserver(io);
    return () => io.disconnect();
  }, [scrollerRef]);
  let lastId: string | null = null;
  for (let i = rows.length - 1; i >= 0 && lastId === null; i--) if (rows[i]!.role === "assistant") lastId = rows[i]!.id;
  const blocks: ReactNode[] = [];
  for (let start = 0; start < rows.length; start += BLOCK) {
    const slice = rows.slice(start, start + BLOCK);
    blocks.push(
      <Block
        key={start}
        rows={slice}
        start={start}
        eagerFrom={rows.length - EAGER_TAIL}
        lastId={lastId !== null && slice.some((m) => m.id === lastId) ? lastId : null}
        observer={observer}
        shared={shared}
        extra={extra}
      />,
    );
  }
  return (
    <div className={styles.listFrame}>
      <div ref={scrollerRef} className={styles.scroller} tabIndex={0} role="log" aria-label={t("messages")} data-testid="scroller">
        <div ref={contentRef} className={styles.thread}>
          {header}
          {blocks}
          {footer}
        </div>
      </div>
      <JumpToLatest away={away} working={streaming} onJump={() => jump(false)} />
    </div>
  );
}
