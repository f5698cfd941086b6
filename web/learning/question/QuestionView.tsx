// One question of a quiz, of any of the eight kinds: its prompt, the inputs of its kind, and,
// once checked, which choices were right and the feedback. Prompts, choices and feedback are the
// project's Markdown, never raw HTML.

import { useEffect, useRef, type ReactNode } from "react";
import type { CheckResult } from "../../content/math";
import { Markdown } from "../../content/markdown";
import { useTranslations } from "../../core/i18n";
import { cx } from "../../kit/cx";
import { prefersReducedMotion } from "../../kit/motion";
import { Button } from "../../kit/Button";
import type { Question } from "../types";
import { choiceLetter, choiceStates, initialOrder, orderStates, questionKey, type ChoiceState } from "./logic";
import styles from "./QuestionView.module.css";

export interface QuestionViewProps {
  question: Question;
  number: number;
  value: unknown;
  onChange: (value: unknown) => void;
  result?: CheckResult | null;
  showFeedback?: boolean;
  /** Submits the value given (the view's current one, or a pick that submits at once). */
  onSubmit?: (value: unknown) => void;
  /** Picking a multiple-choice or true/false answer submits it at once. */
  instant?: boolean;
  /** Keys pick answers while the page has no field focused. */
  keyboard?: boolean;
  busy?: boolean;
  compact?: boolean;
  aside?: ReactNode;
}

const KIND_KEYS: Record<string, string> = {
  mcq: "kinds.mcq",
  multi: "kinds.multi",
  truefalse: "kinds.truefalse",
  fill: "kinds.fill",
  numeric: "kinds.numeric",
  math: "kinds.math",
  short: "kinds.short",
  order: "kinds.order",
};

const Md = ({ text, className }: { text: string; className?: string }) => <Markdown text={text} document className={cx(styles.md, className)} />;

const isField = (el: EventTarget | null) => el instanceof HTMLElement && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));

export function QuestionView({ question, number, value, onChange, result = null, showFeedback = true, onSubmit, instant = false, keyboard = false, busy = false, compact = false, aside }: QuestionViewProps) {
  const t = useTranslations("app.learn.question");
  const locked = result !== null || busy;
  const choices = question.choices ?? [];
  const points = question.points ?? 1;

  const pick = (next: unknown, submit: boolean) => {
    if (locked) return;
    onChange(next);
    if (submit) onSubmit?.(next);
  };
  const toggle = (id: string) => {
    const list = Array.isArray(value) ? value.map(String) : [];
    pick(list.includes(id) ? list.filter((v) => v !== id) : [...list, id], false);
  };

  // The keys pick answers from anywhere on the page but a field, and never with a modifier.
  const latest = useRef({ pick, toggle, question, count: choices.length });
  useEffect(() => {
    latest.current = { pick, toggle, question, count: choices.length };
  });
  useEffect(() => {
    if (!keyboard) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey || isField(e.target)) return;
      const { pick, toggle, question, count } = latest.current;
      const hit = questionKey(question.kind, e.key, count);
      if (!hit) return;
      e.preventDefault();
      if ("truefalse" in hit) pick(hit.truefalse, instant);
      else {
        const id = question.choices![hit.choice]!.id;
        if (question.kind === "multi") toggle(id);
        else pick(id, instant);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [keyboard, instant]);

  const feedback = useRef<HTMLDivElement | null>(null);
  const shown = showFeedback && result !== null;
  useEffect(() => {
    if (shown && !prefersReducedMotion()) feedback.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [shown]);

  const kindName = KIND_KEYS[question.kind] ? t(KIND_KEYS[question.kind]!) : question.kind;
  const checkButton = (enabled: boolean, submitted: unknown = value) => (
    <Button variant="primary" size={compact ? "sm" : "md"} disabled={locked || !enabled} onClick={() => onSubmit?.(submitted)} data-action="check">
      {t("check")}
    </Button>
  );

  let body: ReactNode = null;
  const kind = question.kind;
  if (kind === "mcq" || kind === "multi") {
    const states = choiceStates(question, value, result);
    body = (
      <>
        <div role={kind === "mcq" ? "radiogroup" : "group"} aria-label={kindName} className={styles.choices}>
          {choices.map((c, i) => {
            const state: ChoiceState = states[c.id] ?? "idle";
            const on = Array.isArray(value) ? value.includes(c.id) : value === c.id;
            return (
              <button
                key={c.id}
                type="button"
                role={kind === "mcq" ? "radio" : "checkbox"}
                aria-checked={on}
                disabled={locked && (state === "idle" || result === null)}
                data-state={state}
                data-choice={c.id}
                className={cx(styles.choice, styles[state])}
                onClick={() => (kind === "mcq" ? pick(c.id, instant) : toggle(c.id))}
              >
                <span className={styles.letter} aria-hidden="true">
                  {choiceLetter(i)}
                </span>
                <Md text={c.md} className={styles.choiceText} />
              </button>
            );
          })}
        </div>
        {kind === "multi" && <div className={styles.actions}>{checkButton(Array.isArray(value) && value.length > 0)}</div>}
      </>
    );
  } else if (kind === "truefalse") {
    const chosen = value === true || value === "true" ? true : value === false || value === "false" ? false : null;
    const correctSide = result ? (result.correct ? chosen : chosen === null ? null : !chosen) : null;
    body = (
      <div role="radiogroup" aria-label={kindName} className={styles.sides}>
        {[true, false].map((side) => {
          const state: ChoiceState = result ? (chosen === side ? (result.correct ? "correct" : "wrong") : correctSide === side ? "missed" : "idle") : chosen === side ? "selected" : "idle";
          return (
            <button
              key={String(side)}
              type="button"
              role="radio"
              aria-checked={chosen === side}
              disabled={locked && (state === "idle" || result === null)}
              data-state={state}
              data-side={String(side)}
              className={cx(styles.choice, styles.side, styles[state])}
              onClick={() => pick(side, instant)}
            >
              {t(side ? "true" : "false")}
            </button>
          );
        })}
      </div>
    );
  } else if (kind === "fill" || kind === "numeric" || kind === "math") {
    const text = typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
    const placeholder =
      kind === "math" ? t("mathPlaceholder", { a: "4t + 3", b: "\\frac{1}{2}x^2" }) : kind === "numeric" ? (question.unit ? t("numberIn", { unit: question.unit }) : t("number")) : t("typeAnswer");
    body = (
      <div className={styles.row}>
        <span className={styles.field}>
          <input
            type="text"
            value={text}
            readOnly={locked}
            aria-label={placeholder}
            placeholder={placeholder}
            inputMode={kind === "numeric" ? "decimal" : undefined}
            className={cx(styles.input, kind === "math" && styles.mono)}
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing && !locked && text.trim() !== "") {
                e.preventDefault();
                onSubmit?.(text);
              }
            }}
          />
          {kind === "numeric" && question.unit && <span className={styles.unit}>{question.unit}</span>}
        </span>
        {checkButton(text.trim() !== "")}
      </div>
    );
  } else if (kind === "short") {
    const text = typeof value === "string" ? value : "";
    body = (
      <div className={styles.stack}>
        <textarea rows={compact ? 3 : 4} value={text} readOnly={locked} aria-label={t("typeAnswer")} placeholder={t("typeAnswer")} className={styles.input} onChange={(e) => onChange(e.target.value)} />
        <div className={styles.actions}>{checkButton(text.trim() !== "")}</div>
      </div>
    );
  } else if (kind === "order") {
    const order = Array.isArray(value) && value.length ? value.map(String) : initialOrder(question.id, choices.map((c) => c.id));
    const marks = result ? orderStates(question, order, result) : null;
    const textOf = (id: string) => choices.find((c) => c.id === id)?.md ?? id;
    const move = (from: number, to: number) => {
      const next = [...order];
      [next[from], next[to]] = [next[to]!, next[from]!];
      pick(next, false);
    };
    body = (
      <>
        <ol className={styles.order}>
          {order.map((id, i) => (
            <li key={id} className={cx(styles.orderItem, marks && (marks[i] ? styles.correct : styles.wrong))} data-state={marks ? (marks[i] ? "correct" : "wrong") : "idle"}>
              <span className={styles.letter}>{i + 1}</span>
              <Md text={textOf(id)} className={styles.choiceText} />
              <span className={styles.moves}>
                <button type="button" className={styles.move} disabled={locked || i === 0} aria-label={t("moveUp", { item: textOf(id) })} onClick={() => move(i, i - 1)}>
                  ↑
                </button>
                <button type="button" className={styles.move} disabled={locked || i === order.length - 1} aria-label={t("moveDown", { item: textOf(id) })} onClick={() => move(i, i + 1)}>
                  ↓
                </button>
              </span>
            </li>
          ))}
        </ol>
        <div className={styles.actions}>{checkButton(order.length > 0, order)}</div>
      </>
    );
  }

  const wrongText = result && !result.correct && kind !== "mcq" && kind !== "truefalse" && result.expected;
  const source = question.source;
  return (
    <div className={cx(styles.question, compact && styles.compact)} data-question={question.id} data-kind={kind}>
      <div className={styles.head}>
        <span className={styles.kind}>
          {number}. {kindName}
          {points !== 1 && <> · {t("points", { points })}</>}
        </span>
        {aside}
      </div>
      <Md text={question.prompt_md} className={styles.prompt} />
      {body}
      <div ref={feedback} aria-live="polite">
        {shown && result && (
          <div className={cx(styles.feedback, result.correct ? styles.good : styles.bad)} data-testid="question-feedback">
            <strong>{result.correct ? t("correct") : result.score > 0 ? t("partly", { score: result.score, max: result.max }) : t("notQuite")}</strong>
            {wrongText && (
              <p className={styles.expected}>
                {t("answer")} <span>{result.expected}</span>
              </p>
            )}
            {result.feedback_md && <Md text={result.feedback_md} />}
            {(result.explanation_md ?? question.explanation_md) && <Md text={(result.explanation_md ?? question.explanation_md)!} />}
            {source?.quote && (
              <blockquote className={styles.quote}>
                “{source.quote}”
                {(source.title || source.page) && (
                  <cite>
                    {" "}
                    — {source.title}
                    {source.page ? <>{source.title ? ", " : ""}{t("page", { page: source.page })}</> : null}
                  </cite>
                )}
              </blockquote>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
