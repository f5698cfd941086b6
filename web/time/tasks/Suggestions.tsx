// The assistant's suggestions for the to-dos: what each would do, why, and Accept or Dismiss.

import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import type { Suggestion } from "../types";
import { dayLabel } from "./days";
import { readRepeat } from "./markers";
import { dayWords } from "./TaskRow";
import { useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export const SUGGESTIONS_SHOWN = 3;
export const LEAVE_SUGGESTION_MS = 340;

type T = ReturnType<typeof useTranslations>;

export function SuggestionList() {
  const scope = useTaskScope();
  const { store, state, today, agentById } = scope;
  const t = useTranslations("app.tasks");
  const [all, setAll] = useState(false);
  const [leaving, setLeaving] = useState<{ s: Suggestion; index: number }[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const own = timers.current;
    return () => own.forEach(clearTimeout);
  }, []);

  const titleOf = (s: Suggestion) => {
    const own = s.fields?.title;
    const todo = s.todoId ? state.todos[s.todoId] : undefined;
    return String((s.kind === "add" ? own : todo?.title) ?? own ?? "").trim();
  };

  const shown: { s: Suggestion; gone: boolean }[] = state.suggestions.map((s) => ({ s, gone: false }));
  for (const l of leaving) if (!shown.some((x) => x.s.id === l.s.id)) shown.splice(Math.min(l.index, shown.length), 0, { s: l.s, gone: true });
  if (!shown.length) return null;

  const leave = (s: Suggestion) => {
    const index = state.suggestions.findIndex((x) => x.id === s.id);
    setLeaving((l) => [...l, { s, index }]);
    const h = setTimeout(() => {
      timers.current.delete(h);
      setLeaving((l) => l.filter((x) => x.s.id !== s.id));
    }, LEAVE_SUGGESTION_MS);
    timers.current.add(h);
  };
  const accept = (s: Suggestion) => {
    leave(s);
    void store.acceptSuggestion(s, t(`suggest.applied.${s.kind ?? "add"}`, { title: titleOf(s) }));
  };
  const dismiss = (s: Suggestion) => {
    leave(s);
    void store.dismissSuggestion(s);
  };
  const acceptAll = () => {
    const list = [...state.suggestions];
    for (const s of list) leave(s);
    void store.acceptSuggestions(list, t("suggest.appliedAll", { count: list.length }));
  };

  const visible = all ? shown : shown.slice(0, SUGGESTIONS_SHOWN);
  return (
    <section className={styles.suggestions} data-suggestions>
      <div className={styles.suggestHead}>
        <h2 className={styles.sectionTitle}>{t("suggest.title")}</h2>
        {state.suggestions.length > 1 && (
          <Button size="sm" variant="quiet" onClick={acceptAll} data-accept-all>
            {t("suggest.acceptAll")}
          </Button>
        )}
      </div>
      <ul className={styles.suggestList}>
        {visible.map(({ s, gone }) => {
          const title = titleOf(s);
          const agent = typeof s.agentId === "string" ? agentById(s.agentId) : undefined;
          return (
            <li key={s.id} className={cx(styles.suggestion, gone && styles.suggestionGone)} data-suggestion={s.id}>
              <div className={styles.suggestText}>
                <span className={styles.suggestWhat}>{t(`suggest.what.${s.kind ?? "add"}`, { title })}</span>
                <span className={styles.tags}>
                  {factsOf(s, { today, t, agentName: (id) => agentById(id)?.name ?? "", listName: (id) => state.lists.find((l) => l.id === id)?.name ?? "" }).map((f) => (
                    <span key={f} className={styles.tag}>
                      {f}
                    </span>
                  ))}
                </span>
                {s.reason && <span className={styles.suggestReason}>{s.reason}</span>}
                {agent?.name && <span className={styles.hint}>{t("suggest.by", { name: agent.name })}</span>}
              </div>
              <div className={styles.suggestActions}>
                <Button size="sm" variant="quiet" disabled={gone} aria-label={t("suggest.dismissThis", { title })} onClick={() => dismiss(s)}>
                  {t("suggest.dismiss")}
                </Button>
                <Button size="sm" variant="primary" disabled={gone} aria-label={t("suggest.acceptThis", { title })} onClick={() => accept(s)}>
                  {t("suggest.accept")}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
      {shown.length > SUGGESTIONS_SHOWN && (
        <button type="button" className={styles.linkButton} onClick={() => setAll((v) => !v)}>
          {all ? t("suggest.showFewer") : t("suggest.showAll", { count: shown.length })}
        </button>
      )}
    </section>
  );
}

/** What a suggestion would set, in words. */
export function factsOf(s: Suggestion, ctx: { today: string; t: T; agentName: (id: string) => string; listName: (id: string) => string }): string[] {
  const { today, t } = ctx;
  const f = s.fields ?? {};
  const out: string[] = [];
  const words = dayWords(t);
  if (s.kind === "update" && typeof f.title === "string" && f.title.trim()) out.push(t("suggest.fact.rename", { title: f.title.trim() }));
  if (typeof f.dueDate === "string") out.push(t("suggest.fact.due", { day: dayLabel(f.dueDate, today, words) }));
  if (typeof f.plannedFor === "string") out.push(t("suggest.fact.planned", { day: dayLabel(f.plannedFor, today, words) }));
  if (s.kind === "update" && "plannedFor" in f && "dueDate" in f && f.plannedFor === null && f.dueDate === null) out.push(t("suggest.fact.noDay"));
  if (typeof f.priority === "number" && f.priority >= 0 && f.priority <= 3) out.push(t(`suggest.fact.priority.${f.priority}`));
  if (typeof f.agentId === "string" && f.agentId) out.push(t("suggest.fact.owner", { name: ctx.agentName(f.agentId) }));
  else if (f.assignee === "me" && s.kind === "update") out.push(t("suggest.fact.ownerMe"));
  if (typeof f.listId === "string") out.push(t("suggest.fact.list", { name: ctx.listName(f.listId) }));
  const repeat = readRepeat(typeof f.recurrence === "string" ? f.recurrence : null);
  if (repeat !== "none") out.push(t(`repeat.${repeat}`));
  if (typeof f.notes === "string" && f.notes.trim()) out.push(t("suggest.fact.notes"));
  return out;
}
