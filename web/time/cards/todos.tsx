// The to-do cards: the to-dos a call added, ticked or changed (or the list it read), and the
// changes it suggested.

import { useEffect, useRef, useState } from "react";
import { AppIcon } from "../../kit/icons";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { useAgents, useTime } from "../hooks";
import type { Suggestion, Todo } from "../types";
import { argOf, listIn, moreOf, normaliseTodo, recordIn, type CardTodo, type ChosenCard } from "./read";
import { CardFrame, calendarPath, useCardText, useGo, useLastKnown, useWhen } from "./shared";
import styles from "./cards.module.css";
import { ownEntry } from "../../core/guards";

const TODOS_MAX = 8;
const todoIcon = <AppIcon name="check" size={16} />;

/** The to-dos a result carried, by id. */
function givenTodos(value: unknown, nowIso: string): Map<string, CardTodo> {
  const out = new Map<string, CardTodo>();
  const one = normaliseTodo(recordIn(value, "todo"), nowIso);
  if (one) out.set(one.id, one);
  for (const raw of listIn(value, "todos")) {
    const t = normaliseTodo(raw, nowIso);
    if (t) out.set(t.id, t);
  }
  return out;
}

const fromStore = (t: Todo | undefined, nowIso: string): CardTodo | null => (t ? normaliseTodo({ ...t, title: t.title ?? "", listId: t.listId ?? null }, nowIso) : null);

function dueOf(todo: CardTodo): { at: number; day: boolean } | null {
  if (todo.dueAt && Number.isFinite(Date.parse(todo.dueAt))) return { at: Date.parse(todo.dueAt), day: false };
  if (todo.dueDate && /^\d{4}-\d{2}-\d{2}/.test(todo.dueDate)) return { at: Date.parse(`${todo.dueDate.slice(0, 10)}T23:59:59`), day: true };
  return null;
}

export function TodoCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const when = useWhen();
  const go = useGo();
  const { store, state } = useTime();
  const agents = useAgents();
  const [now] = useState(() => Date.now());
  const nowIso = new Date(now).toISOString();
  const given = givenTodos(card.value, nowIso);
  const ids = card.kind === "todos" ? [...given.keys()] : card.ids;
  const found = ids.map((id) => fromStore(ownEntry(state.todos, id), nowIso) ?? given.get(id) ?? null).filter((x): x is CardTodo => x !== null);
  const shown = useLastKnown(found, (list) => list.length > 0) ?? found;
  const deleted = card.hint.deleted || card.tool === "todo_delete";
  const asked = useRef(false);

  useEffect(() => {
    // Only ids came back: the to-dos are fetched again and the card shows once they are here.
    if (!deleted && found.length < ids.length && !asked.current) {
      asked.current = true;
      void store.loadTodos(true).catch(() => {});
    }
  });

  if (deleted) {
    const title = [argOf(card.call.args, "title"), given.get(ids[0] ?? "")?.title].find((v): v is string => typeof v === "string" && v.trim() !== "");
    return <CardFrame card={card} icon={todoIcon} head={title ? t("deletedTodo", { title }) : t("deleted")} />;
  }
  if (card.kind === "todo" && !shown.length) return null;

  const head =
    card.kind === "todos"
      ? t("todos")
      : card.tool === "todo_complete"
        ? t("todoDone")
        : card.tool === "todo_update"
          ? t("todoUpdated")
          : t("todoAdded", { count: shown.length });
  const total = shown.length + moreOf(card.value);
  const owner = (todo: CardTodo) => {
    if (todo.assignee !== "quarn") return null;
    const agent = todo.agentId ? agents.byId(todo.agentId) : undefined;
    return typeof agent?.name === "string" && agent.name ? agent.name : t("quarn");
  };
  const toggle = (todo: CardTodo) => {
    const held = ownEntry(state.todos, todo.id) ?? ({ ...todo } as Todo);
    void store.updateTodo(held, { done: !todo.doneAt });
  };
  return (
    <CardFrame
      card={card}
      icon={todoIcon}
      head={head}
      actions={
        card.kind === "todos" && (
          <Button size="sm" variant="quiet" onClick={() => go(calendarPath({}))}>
            {total > TODOS_MAX ? t("seeAll", { count: total }) : t("openToday")}
          </Button>
        )
      }
    >
      {shown.length === 0 ? (
        <div className={styles.muted}>{t("noTodos")}</div>
      ) : (
        <ul className={styles.rows}>
          {shown.slice(0, TODOS_MAX).map((todo) => {
            const due = dueOf(todo);
            const overdue = due !== null && !todo.doneAt && due.at < now;
            const who = owner(todo);
            return (
              <li key={todo.id} className={styles.todo} data-todo={todo.id} data-done={todo.doneAt ? true : undefined}>
                <label className={styles.tick}>
                  <input type="checkbox" checked={!!todo.doneAt} onChange={() => toggle(todo)} aria-label={todo.title || t("untitled")} />
                  <span className={cx(styles.rowTitle, todo.doneAt && styles.struck)}>{todo.title.trim() || t("untitled")}</span>
                </label>
                <span className={styles.tags}>
                  {who && <span className={styles.tag}>{who}</span>}
                  {todo.priority >= 2 && <span className={cx(styles.tag, styles.warn)}>{t("priority")}</span>}
                  {due && <span className={cx(styles.tag, overdue && styles.overdue)}>{due.day ? when.day(todo.dueDate!) : `${when.day(todo.dueAt!)} ${when.time(todo.dueAt!)}`}</span>}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </CardFrame>
  );
}

export function SuggestionsCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const go = useGo();
  const { store, state } = useTime();
  const [busy, setBusy] = useState(false);
  const ids = new Set([...card.hint.ids, ...listIn(card.value, "ids").filter((x): x is string => typeof x === "string"), ...listIn(card.value, "suggestions").map((s) => (s as { id?: unknown } | null)?.id).filter((x): x is string => typeof x === "string")]);

  useEffect(() => {
    void store.loadSuggestions().catch(() => {});
  }, [store]);

  const shown = state.suggestions.filter((s) => ids.has(s.id));
  const titleOf = (s: Suggestion) => {
    const own = s.fields?.title;
    const todo = s.todoId ? ownEntry(state.todos, s.todoId) : undefined;
    return String((typeof own === "string" ? own : todo?.title) ?? "").trim() || t("untitled");
  };
  const acceptAll = async () => {
    setBusy(true);
    await store.acceptSuggestions(shown, t("accepted", { count: shown.length }));
    setBusy(false);
  };
  return (
    <CardFrame
      card={card}
      icon={todoIcon}
      head={t("suggestions")}
      actions={
        <>
          {shown.length > 0 && (
            <Button size="sm" variant="primary" disabled={busy} onClick={() => void acceptAll()} data-action="accept-suggestions">
              {t("acceptAll")}
            </Button>
          )}
          <Button size="sm" variant="quiet" onClick={() => go("/app/tasks")}>
            {t("openTasks")}
          </Button>
        </>
      }
    >
      <ul className={styles.rows}>
        {shown.map((s) => (
          <li key={s.id} className={styles.row}>
            <span className={styles.tag}>{t(`suggestionKind.${s.kind ?? "add"}`)}</span>
            <span className={styles.rowTitle}>{titleOf(s)}</span>
            {s.reason && <span className={styles.muted}>{s.reason}</span>}
          </li>
        ))}
      </ul>
      <div className={styles.muted}>{t("suggestionsHint")}</div>
    </CardFrame>
  );
}
