// The editor under an open row: title, notes, steps, day, priority, repeat, list and owner.
// Text fields are sent when they lose the focus.

import { useId, useRef, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { Button } from "../../kit/Button";
import { AppIcon } from "../../kit/icons/app";
import { cx } from "../../kit/cx";
import { Notice } from "../../kit/states";
import type { Todo } from "../types";
import { dayLabel, dueDay, plannedDay, reschedule, type DayKey } from "./days";
import { DayMenu } from "./DayMenu";
import { readRepeat, REPEAT_PRESETS, REPEAT_RULES, type RepeatPreset } from "./markers";
import { dayWords } from "./TaskRow";
import { useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export const TITLE_MAX = 500;
export const NOTES_MAX = 10_000;

/** A single-line text as sent: line breaks folded into spaces, trimmed. */
export const oneLine = (text: string) => text.replace(/[\r\n]+/g, " ").trim();

interface Draft {
  text: string;
  set: (v: string) => void;
  /** The record changed elsewhere while the user was typing: what it holds now. */
  newer: string | null;
  /** Takes the record's text in place of what was typed. */
  loadLatest: () => void;
}

/**
 * A text field's own value. It follows the record while the user has not typed; a change from
 * elsewhere during typing leaves the typed text alone and is offered instead.
 */
export function useDraft(value: string): Draft {
  const [text, setText] = useState(value);
  const [base, setBase] = useState(value);
  if (base !== value && (text === base || text === value)) {
    setBase(value);
    setText(value);
  }
  const newer = base !== value && text !== base && text !== value ? value : null;
  return { text, set: setText, newer, loadLatest: () => {
      setBase(value);
      setText(value);
    },
  };
}

function StepRow({ step }: { step: Todo }) {
  const { store, check } = useTaskScope();
  const t = useTranslations("app.tasks");
  const { text: draft, set: setDraft } = useDraft(step.title ?? "");
  const title = step.title ?? "";
  return (
    <li className={styles.step} data-step={step.id} data-done={String(!!step.doneAt)}>
      <button
        type="button"
        role="checkbox"
        aria-checked={!!step.doneAt}
        aria-label={t(step.doneAt ? "uncheck" : "check", { title })}
        className={cx(styles.tick, styles.tickSmall, step.doneAt && styles.ticked)}
        onClick={() => (step.doneAt ? check(step, false) : void store.updateTodo(step, { done: true }))}
      >
        {step.doneAt && <AppIcon name="check" size={10} />}
      </button>
      <input
        className={styles.stepInput}
        value={draft}
        maxLength={TITLE_MAX}
        aria-label={t("edit.subtaskTitle")}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => {
          const next = oneLine(draft);
          if (!next) setDraft(title);
          else if (next !== title) void store.updateTodo(step, { title: next });
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
      <button type="button" className={styles.iconButton} aria-label={t("edit.removeSubtask", { title })} onClick={() => void store.deleteTodo(step, { quiet: true })}>
        <AppIcon name="x" size={14} />
      </button>
    </li>
  );
}

export function TaskEditor({ todo, steps }: { todo: Todo; steps: readonly Todo[] }) {
  const { store, state, agents, today } = useTaskScope();
  const t = useTranslations("app.tasks");
  const router = useRouter();
  const id = useId();
  const { text: title, set: setTitle } = useDraft(todo.title ?? "");
  const notesDraft = useDraft(todo.notes ?? "");
  const { text: notes, set: setNotes } = notesDraft;
  const [step, setStep] = useState("");
  const [dayOpen, setDayOpen] = useState(false);
  const dayButton = useRef<HTMLButtonElement>(null);
  const visibleLists = state.lists.filter((l) => l.visible !== false);
  const repeat = readRepeat(todo.recurrence);
  const owner = todo.assignee === "quarn" ? (todo.agentId ?? "quarn") : "me";
  const day: DayKey | null = dueDay(todo) ?? plannedDay(todo);
  const patch = (p: Record<string, unknown>) => void store.updateTodo(todo, p);

  const addStep = () => {
    const text = oneLine(step);
    if (!text) return;
    setStep("");
    void store.addTodo({ title: text.slice(0, TITLE_MAX), parentId: todo.id, ...(todo.listId ? { listId: todo.listId } : {}) });
  };

  return (
    <div className={styles.editor} data-task-editor={todo.id}>
      <label className="visually-hidden" htmlFor={`${id}-title`}>
        {t("edit.title")}
      </label>
      <input
        id={`${id}-title`}
        className={styles.editTitle}
        value={title}
        maxLength={TITLE_MAX}
        data-edit-title
        onChange={(e) => setTitle(e.target.value)}
        onBlur={() => {
          const next = oneLine(title);
          if (!next) setTitle(todo.title ?? "");
          else if (next !== todo.title) patch({ title: next });
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
      <label className="visually-hidden" htmlFor={`${id}-notes`}>
        {t("edit.notes")}
      </label>
      {notesDraft.newer !== null && (
        <Notice
          tone="warning"
          action={
            <Button size="sm" variant="plain" onClick={notesDraft.loadLatest} data-notes-load>
              {t("edit.notesLoad")}
            </Button>
          }
        >
          <span data-notes-newer>{t("edit.notesNewer")}</span>
        </Notice>
      )}
      <textarea
        id={`${id}-notes`}
        className={styles.editNotes}
        value={notes}
        maxLength={NOTES_MAX}
        placeholder={t("edit.notesPlaceholder")}
        rows={2}
        data-edit-notes
        onChange={(e) => setNotes(e.target.value)}
        onBlur={() => {
          const next = notes.trim() ? notes : null;
          if (next !== (todo.notes ?? null)) patch({ notes: next });
        }}
      />

      <div className={styles.editSteps}>
        <span className={styles.editLabel}>{t("edit.subtasks")}</span>
        {steps.length > 0 && (
          <ul className={styles.stepList}>
            {steps.map((s) => (
              <StepRow key={s.id} step={s} />
            ))}
          </ul>
        )}
        <input
          className={styles.stepInput}
          value={step}
          maxLength={TITLE_MAX}
          placeholder={t("edit.addSubtask")}
          aria-label={t("edit.addSubtask")}
          data-add-step
          onChange={(e) => setStep(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              addStep();
            }
          }}
          onBlur={addStep}
        />
      </div>

      <div className={styles.editGrid}>
        <div className={styles.editField}>
          <span className={styles.editLabel} id={`${id}-day`}>
            {t("edit.day")}
          </span>
          <button ref={dayButton} type="button" className={styles.select} aria-labelledby={`${id}-day`} aria-haspopup="menu" data-edit-day onClick={() => setDayOpen((v) => !v)}>
            {day ? dayLabel(day, today, dayWords(t)) : t("edit.noDay")}
          </button>
          <DayMenu
            open={dayOpen}
            onClose={() => setDayOpen(false)}
            anchor={dayButton}
            today={today}
            onPick={(d) => {
              setDayOpen(false);
              patch(reschedule(todo, d));
            }}
          />
        </div>
        <div className={styles.editField}>
          <label className={styles.editLabel} htmlFor={`${id}-priority`}>
            {t("edit.priority")}
          </label>
          <select id={`${id}-priority`} className={styles.select} value={String(todo.priority ?? 0)} data-edit-priority onChange={(e) => patch({ priority: Number(e.target.value) })}>
            {[3, 2, 1, 0].map((p) => (
              <option key={p} value={p}>
                {t(`priority.${p}`)}
              </option>
            ))}
          </select>
        </div>
        <div className={styles.editField}>
          <label className={styles.editLabel} htmlFor={`${id}-repeat`}>
            {t("edit.repeat")}
          </label>
          <select
            id={`${id}-repeat`}
            className={styles.select}
            value={repeat}
            data-edit-repeat
            onChange={(e) => {
              const v = e.target.value as RepeatPreset | "none";
              patch({ recurrence: v === "none" ? null : REPEAT_RULES[v] });
            }}
          >
            <option value="none">{t("repeat.none")}</option>
            {REPEAT_PRESETS.map((p) => (
              <option key={p} value={p}>
                {t(`repeat.${p}`)}
              </option>
            ))}
            {repeat === "custom" && (
              <option value="custom" disabled>
                {t("repeat.custom")}
              </option>
            )}
          </select>
        </div>
        {visibleLists.length > 1 && (
          <div className={styles.editField}>
            <label className={styles.editLabel} htmlFor={`${id}-list`}>
              {t("edit.list")}
            </label>
            <select id={`${id}-list`} className={styles.select} value={todo.listId ?? ""} data-edit-list onChange={(e) => patch({ listId: e.target.value })}>
              {visibleLists.map((l) => (
                <option key={l.id} value={l.id}>
                  {l.name}
                </option>
              ))}
            </select>
          </div>
        )}
        <div className={styles.editField}>
          <label className={styles.editLabel} htmlFor={`${id}-owner`}>
            {t("edit.owner")}
          </label>
          <select
            id={`${id}-owner`}
            className={styles.select}
            value={owner}
            disabled={!!todo.doneAt}
            data-edit-owner
            onChange={(e) => {
              const v = e.target.value;
              patch(v === "me" ? { assignee: "me" } : v === "quarn" ? { assignee: "quarn", agentId: null } : { agentId: v });
            }}
          >
            <option value="me">{t("owner.me")}</option>
            <option value="quarn">{t("owner.quarn")}</option>
            {agents.map((a) => (
              <option key={a.id} value={a.id}>
                {a.state === "paused" ? t("owner.paused", { name: a.name ?? "" }) : t("owner.agent", { name: a.name ?? "" })}
              </option>
            ))}
          </select>
          {owner === "quarn" && <span className={styles.hint}>{t("owner.quarnHint")}</span>}
          {agents.length === 0 && (
            <a
              className={styles.hintLink}
              href="/app/agents"
              onClick={(e) => {
                e.preventDefault();
                router.push("/app/agents");
              }}
            >
              {t("owner.newAgent")}
            </a>
          )}
        </div>
      </div>
      <div className={styles.editFoot}>
        <Button variant="danger" size="sm" data-edit-delete onClick={() => void store.deleteTodo(todo)}>
          {t("edit.delete")}
        </Button>
      </div>
    </div>
  );
}
