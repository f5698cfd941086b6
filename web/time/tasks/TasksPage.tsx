// /app/tasks: the user's to-dos in four views (today, upcoming, all, done), filtered by list,
// with the add line, the assistant's suggestions and the sections of the chosen view.

import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Chip } from "../../kit/Chip";
import { Segmented } from "../../kit/controls";
import { AppIcon } from "../../kit/icons/app";
import { MenuItem, PopupMenu } from "../../kit/menu";
import { Modal } from "../../kit/Modal";
import { Page, PageHead, PageScroll } from "../../kit/page";
import { LoadingSpinner } from "../../kit/states";
import type { TodoList, Todo } from "../types";
import { AddLine } from "./AddLine";
import { addDays } from "./days";
import { Celebration, DoneSection, ViewSection } from "./parts";
import { isActiveAgentTodo, TASK_VIEWS, todayBuckets, viewSections, type TaskView } from "./sections";
import { SuggestionList } from "./Suggestions";
import { TaskScopeProvider, useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export const VIEW_KEY = "ferolt:tasks:view";
export const LIST_KEY = "ferolt:tasks:list";
export const ADDED_TOAST_MS = 6_000;

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // Storage unavailable: the choice lasts this visit.
  }
}

export const readView = (): TaskView => {
  const v = read(VIEW_KEY);
  return (TASK_VIEWS as readonly string[]).includes(v ?? "") ? (v as TaskView) : "today";
};

/** The dialog that names a new list or renames one; a name already used is refused. */
function ListNameDialog({ list, lists, onClose, onSave }: { list: TodoList | null; lists: readonly TodoList[]; onClose: () => void; onSave: (name: string) => void }) {
  const t = useTranslations("app.tasks");
  const [name, setName] = useState(list?.name ?? "");
  const trimmed = name.trim();
  const taken = lists.some((l) => l.id !== list?.id && (l.name ?? "").trim().toLowerCase() === trimmed.toLowerCase());
  const submit = () => {
    if (!trimmed || taken) return;
    onSave(trimmed);
  };
  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={t(list ? "lists.renameTitle" : "lists.newTitle")}
      footer={
        <>
          <Button variant="quiet" onClick={onClose}>
            {t("cancel")}
          </Button>
          <Button variant="primary" disabled={!trimmed || taken} onClick={submit} data-list-save>
            {t(list ? "save" : "lists.create")}
          </Button>
        </>
      }
    >
      <form
        className={styles.listForm}
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <label className={styles.editLabel} htmlFor="task-list-name">
          {t("lists.name")}
        </label>
        <input
          id="task-list-name"
          className={styles.select}
          value={name}
          maxLength={80}
          autoFocus
          placeholder={t("lists.namePlaceholder")}
          aria-invalid={taken}
          data-list-name
          onChange={(e) => setName(e.target.value)}
        />
        {taken && (
          <p className={styles.error} role="alert" data-list-taken>
            {t("lists.taken")}
          </p>
        )}
      </form>
    </Modal>
  );
}

function ListChips({ listId, setListId }: { listId: string | null; setListId: (id: string | null) => void }) {
  const { store, state } = useTaskScope();
  const t = useTranslations("app.tasks");
  const more = useRef<HTMLButtonElement>(null);
  const [menu, setMenu] = useState(false);
  const [naming, setNaming] = useState<"new" | "rename" | null>(null);
  const lists = state.lists.filter((l) => l.visible !== false);
  const current = lists.find((l) => l.id === listId) ?? null;
  return (
    <div className={styles.chips} role="group" aria-label={t("lists.label")} data-list-chips>
      {lists.length > 1 && (
        <Chip selected={!current} aria-pressed={!current} onClick={() => setListId(null)} data-list-chip="">
          {t("lists.all")}
        </Chip>
      )}
      {lists.map((l) => (
          <Chip key={l.id} selected={current?.id === l.id} aria-pressed={current?.id === l.id} onClick={() => setListId(l.id)} data-list-chip={l.id} title={l.isDefault ? t("lists.isDefault") : undefined}>
            {l.name}
          </Chip>
        ))}
      <Chip ref={more} className={styles.listOptions} aria-label={t("lists.options")} title={t("lists.options")} aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((v) => !v)} data-list-menu>
        <AppIcon name="more" size={16} />
      </Chip>
      <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={more} label={t("lists.options")}>
        <MenuItem icon={<AppIcon name="plus" size={16} />} onSelect={() => setNaming("new")}>
          {t("lists.new")}
        </MenuItem>
        {current && (
          <MenuItem icon={<AppIcon name="edit" size={16} />} onSelect={() => setNaming("rename")}>
            {t("lists.rename", { name: current.name ?? "" })}
          </MenuItem>
        )}
        {current && !current.isDefault && (
          <MenuItem icon={<AppIcon name="check" size={16} />} hint={t("lists.defaultHint")} onSelect={() => void store.updateList(current, { isDefault: true })}>
            {t("lists.makeDefault")}
          </MenuItem>
        )}
      </PopupMenu>
      {naming && (
        <ListNameDialog
          list={naming === "rename" ? current : null}
          lists={state.lists}
          onClose={() => setNaming(null)}
          onSave={(name) => {
            setNaming(null);
            if (naming === "rename" && current) void store.updateList(current, { name });
            else
              void store.createList(name).then((made) => {
                if (made) setListId(made.id);
              });
          }}
        />
      )}
    </div>
  );
}

function TasksBody() {
  const scope = useTaskScope();
  const { store, state, todos, today } = scope;
  const { toast } = useApp();
  const t = useTranslations("app.tasks");
  const [view, setViewState] = useState<TaskView>(readView);
  const [listId, setListState] = useState<string | null>(() => read(LIST_KEY));
  const [load, setLoad] = useState<"loading" | "ready" | "error">(state.todosLoaded ? "ready" : "loading");
  const [attempt, setAttempt] = useState(0);

  const setView = (v: TaskView) => {
    setViewState(v);
    write(VIEW_KEY, v);
  };
  const setListId = (id: string | null) => {
    setListState(id);
    write(LIST_KEY, id);
  };

  useEffect(() => {
    let live = true;
    store.loadTodos(attempt > 0).then(
      () => live && setLoad("ready"),
      () => live && setLoad(store.getState().todosLoaded ? "ready" : "error"),
    );
    void store.loadSuggestions().catch(() => {});
    return () => {
      live = false;
    };
  }, [store, attempt]);

  const doneLoaded = useRef(false);
  useEffect(() => {
    if (view !== "done" || doneLoaded.current) return;
    doneLoaded.current = true;
    void store.loadDone().catch(() => {});
  }, [view, store]);

  // A list filter naming a list that no longer exists shows every list.
  const list = state.lists.find((l) => l.id === listId) ?? null;
  const filter = list ? list.id : null;

  const sections = viewSections(todos, view, today, filter);
  const buckets = todayBuckets(todos, today, filter);
  const open = todos.filter((x) => !x.parentId && !x.doneAt);
  const withAi = open.filter(isActiveAgentTodo).length;

  const placeholder = view === "done" ? null : t(`add.${view}`);
  const defaults = { listId: filter, plannedFor: view === "today" ? today : view === "upcoming" ? addDays(today, 1) : null };

  const shownIn = (todo: Todo, v: TaskView, l: string | null) => viewSections([todo], v, today, l).length > 0;
  const onAdded = (todo: Todo) => {
    if (shownIn(todo, view, filter)) return;
    const target = state.lists.find((l) => l.id === todo.listId);
    if (filter && todo.listId !== filter && target) {
      const to = (["today", "upcoming", "all"] as const).find((v) => shownIn(todo, v, target.id)) ?? "all";
      toast(t("add.elsewhere", { name: target.name ?? "" }), "success", {
        key: "task-added",
        ms: ADDED_TOAST_MS,
        action: {
          label: t("add.show"),
          onClick: () => {
            setListId(target.id);
            setView(to);
          },
        },
      });
      return;
    }
    const to = (["today", "upcoming", "all"] as const).find((v) => shownIn(todo, v, filter)) ?? "all";
    toast(t("add.elsewhere", { name: t(`views.${to}`) }), "success", { key: "task-added", ms: ADDED_TOAST_MS, action: { label: t("add.show"), onClick: () => setView(to) } });
  };

  const doneToday = view === "today" ? buckets.done : [];
  const cleared = view === "today" && sections.length === 0 && doneToday.length > 0;
  const emptyKey = cleared ? "cleared" : view;

  return (
    <section data-page="tasks" data-view={view} data-state={load} aria-labelledby="tasks-title" className={styles.page}>
      <PageHead
        title={<span id="tasks-title">{t("title")}</span>}
        lead={<span data-tasks-lead>{withAi ? t("lead.withAi", { count: open.length, ai: withAi }) : t("lead.open", { count: open.length })}</span>}
        actions={
          <Segmented<TaskView>
            label={t("views.label")}
            value={view}
            onChange={setView}
            options={TASK_VIEWS.map((v) => ({ value: v, label: t(`views.${v}`) }))}
          />
        }
      />
      <ListChips listId={filter} setListId={setListId} />
      {placeholder && <AddLine placeholder={placeholder} defaults={defaults} onAdded={onAdded} />}
      <Celebration />
      {load === "loading" && !state.todosLoaded ? (
        <div className={styles.loading}>
          <LoadingSpinner />
        </div>
      ) : load === "error" ? (
        <div className={styles.empty} role="alert" data-load-error>
          <p className={styles.emptyTitle}>{t("loadError")}</p>
          <Button
            variant="primary"
            onClick={() => {
              setLoad("loading");
              setAttempt((n) => n + 1);
            }}
          >
            {t("retry")}
          </Button>
        </div>
      ) : (
        <>
          {view !== "done" && <SuggestionList />}
          {sections.map((s) => (view === "done" ? <DoneSection key={s.id} id={s.id} title={t(`sections.${s.id}`)} todos={s.todos} initiallyOpen /> : <ViewSection key={s.id} id={s.id} todos={s.todos} />))}
          {sections.length === 0 && (
            <div className={styles.empty} data-empty={emptyKey}>
              <p className={styles.emptyTitle}>{t(`empty.${emptyKey}.title`)}</p>
              <p className={styles.emptyBody}>{list && !cleared ? t("empty.inList", { list: list.name ?? "" }) : t(`empty.${emptyKey}.body`, { count: doneToday.length })}</p>
            </div>
          )}
          {view === "today" && <DoneSection id="doneToday" title={t("sections.doneToday")} todos={doneToday} />}
        </>
      )}
    </section>
  );
}

export default function TasksPage() {
  return (
    <Page>
      <PageScroll>
        <TaskScopeProvider>
          <TasksBody />
        </TaskScopeProvider>
      </PageScroll>
    </Page>
  );
}
