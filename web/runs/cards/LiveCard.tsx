// A card the agent drew in the chat: it keeps what the user enters across the agent's updates,
// checks the fields before a send, and turns a press into the chat message the agent reads.

import { Component, useMemo, useState, type ErrorInfo, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { CARD_SCHEMA, cardActionText, cardActions, cardDefaultValues, cardFreshness, cardMissingFields, validateCardSpec, type CardRecord, type CardSpec, type FieldProblem } from "../../core/schemas/cards";
import { Button, cx } from "../../kit";
import { Spinner, ToolIcon } from "../../kit/icons";
import { CheckIcon, CaretIcon } from "../../kit/glyphs";
import { useCardsContext, useMessageContext } from "../../conversation";
import { CardScopeContext, type CardScope } from "./context";
import { actBlock, answeredCount, findAction, footerActions, mergeCardValues, sendProblems, textOf, type CardValues } from "./logic";
import { ActionButton, CardBody, glyphOf } from "./nodes";
import styles from "./cards.module.css";
import { freeTable, lookupTable } from "../../core/guards";

type T = (key: string, values?: Record<string, unknown>) => string;

/** Whether the spec can be drawn: it validates without issues and is of the format this draws. */
export const drawable = (spec: unknown): spec is CardSpec => validateCardSpec(spec).length === 0 && (spec as CardSpec).schema === CARD_SCHEMA;

function Fallback({ spec }: { spec: unknown }) {
  const t = useTranslations("app.cards") as T;
  const s = (spec ?? {}) as Record<string, unknown>;
  return (
    <section className={styles.card} data-live-card="fallback">
      <header className={styles.head}>
        <ToolIcon name="sparkle" size={16} />
        <span className={styles.title}>{textOf(s.title) || t("card")}</span>
      </header>
      <p className={styles.summary}>{textOf(s.summary) || t("cantShow")}</p>
    </section>
  );
}

class CardBoundary extends Component<{ spec: unknown; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("live card failed to render", error, info.componentStack);
  }
  render() {
    return this.state.failed ? <Fallback spec={this.props.spec} /> : this.props.children;
  }
}

/** The card whose "ui_show" call is `callId`, or nothing. */
export function LiveCard({ callId }: { callId: string }) {
  const record = useMessageContext().cardByCall.get(callId);
  if (!record) return null;
  return <CardRecordView record={record} />;
}

/** One card record as the chat shows it (exported for the rows' tests). */
export function CardRecordView({ record }: { record: CardRecord }) {
  // Checked once per spec, not at every streamed word of the row around it.
  const ok = useMemo(() => drawable(record.spec), [record.spec]);
  if (!ok) return <Fallback spec={record.spec} />;
  return (
    <CardBoundary spec={record.spec}>
      <CardView record={record} />
    </CardBoundary>
  );
}

const TONE_BADGE: Readonly<Record<string, string>> = lookupTable({ neutral: "neutral", working: "working", success: "success", warning: "warning", danger: "danger" });

function CardView({ record }: { record: CardRecord }) {
  const t = useTranslations("app.cards") as T;
  const chat = useCardsContext();
  // The version on screen: a newer one waits while the user has unsent edits.
  const [view, setView] = useState({ cardId: record.cardId, version: record.version, spec: record.spec });
  const [edits, setEdits] = useState<CardValues>({});
  const [sentFrom, setSentFrom] = useState<number | null>(null);
  const [pressed, setPressed] = useState<string | null>(null);
  const [problems, setProblems] = useState<Record<string, FieldProblem> | null>(null);
  const [open, setOpen] = useState(record.spec.done !== true);
  const [doneSeen, setDoneSeen] = useState(record.spec.done === true);
  const edited = Object.keys(edits).length > 0;
  // The card answered by the agent after it was first shown (a "pending:" id) is still this card.
  if (record.cardId !== view.cardId && record.version === view.version) setView({ cardId: record.cardId, version: record.version, spec: record.spec });
  else if (record.version !== view.version && drawable(record.spec) && (!edited || sentFrom === view.version)) {
    setView({ cardId: record.cardId, version: record.version, spec: record.spec });
    setEdits({});
    setProblems(null);
    setSentFrom(null);
  }
  const spec = view.spec;
  if ((spec.done === true) !== doneSeen) {
    setDoneSeen(spec.done === true);
    setOpen(spec.done !== true);
  }
  const changed = record.version !== view.version;
  const values = useMemo(() => mergeCardValues(cardDefaultValues(spec), edits), [spec, edits]);
  const actions = useMemo(() => new Map(cardActions(spec).map((a) => [a.id, a])), [spec]);
  const pendingVersion = chat?.pending.get(record.cardId);
  const waiting = pendingVersion === view.version ? pressed : null;
  const stale = cardFreshness(record, view.version) === "stale";
  const canAct = !!chat && !chat.busy && pendingVersion !== view.version && spec.done !== true && !record.cardId.startsWith("pending:") && !stale;
  // Problems shown after a refused send follow the values as the user fixes them.
  const shownProblems = useMemo(() => (problems === null ? freeTable<FieldProblem>() : cardMissingFields(spec, values)), [problems, spec, values]);
  const count = Object.keys(shownProblems).length;

  const scope: CardScope = {
    values,
    problems: shownProblems,
    waiting,
    canAct,
    setValue: (id, value) => setEdits((e) => mergeCardValues(e, { [id]: value })),
    act: (actionId, extra) => {
      if (extra) setEdits((e) => mergeCardValues(e, extra));
      if (!chat) return;
      const block = actBlock({ spec, actionId, cardId: record.cardId, version: view.version, busy: chat.busy, pendingVersion, stale });
      if (block) return;
      const action = findAction(spec, actionId);
      if (!action) return;
      const all = extra ? mergeCardValues(values, extra) : values;
      const found = sendProblems(spec, action, all);
      if (Object.keys(found).length > 0) {
        setProblems(found);
        return;
      }
      setProblems(null);
      const text = cardActionText({ card_id: record.cardId, version: view.version, action_id: action.id, label: action.label, values: all });
      if (!chat.send(text)) return;
      chat.markPending(record.cardId, view.version);
      setPressed(action.id);
      setSentFrom(view.version);
    },
  };

  const tone = TONE_BADGE[textOf(spec.tone)] ?? "neutral";
  const footer = footerActions(spec);
  const done = spec.done === true;
  const progress = answeredCount(spec, values);
  return (
    <CardScopeContext.Provider value={scope}>
      <section className={cx(styles.card, done && styles.done)} data-live-card={record.cardId} data-version={view.version} data-tone={tone} aria-label={spec.title}>
        <button type="button" className={styles.head} aria-expanded={open} onClick={() => setOpen(!open)}>
          <ToolIcon name={glyphOf(spec.glyph)} size={16} />
          <span className={styles.headText}>
            <span className={styles.title}>{spec.title}</span>
            {spec.subtitle && <span className={styles.muted}>{spec.subtitle}</span>}
          </span>
          {spec.state && (
            <span className={styles.badge} data-tone={tone} data-card-state="">
              {tone === "working" ? <Spinner size={10} /> : tone === "success" ? <CheckIcon size={10} /> : null}
              {spec.state}
            </span>
          )}
          <CaretIcon size={14} className={cx(styles.caret, open && styles.caretOpen)} />
        </button>
        {changed && (
          <div className={styles.changed} role="status" data-card-changed="">
            <span>{t("changed")}</span>
            <Button
              size="sm"
              onClick={() => {
                setView({ cardId: record.cardId, version: record.version, spec: record.spec });
                setEdits({});
                setProblems(null);
              }}
              data-card-refresh=""
            >
              {t("refresh")}
            </Button>
          </div>
        )}
        {open ? (
          <div className={styles.inner}>
            <CardBody nodes={spec.body} actions={actions} />
            {count > 0 && (
              <p className={styles.fieldError} role="alert" data-card-problems={count}>
                {t("fillIn", { count })}
              </p>
            )}
            {(footer.length > 0 || progress.total > 1) && (
              <footer className={styles.footer}>
                {progress.total > 1 && <span className={cx(styles.muted, styles.answered)}>{t("answered", { answered: progress.answered, total: progress.total })}</span>}
                {footer.map((a) => (
                  <ActionButton key={a.id} action={a} />
                ))}
              </footer>
            )}
          </div>
        ) : (
          <p className={styles.summary} data-card-summary="">
            {done && tone !== "danger" && <CheckIcon size={12} />} {spec.summary}
          </p>
        )}
      </section>
    </CardScopeContext.Provider>
  );
}
