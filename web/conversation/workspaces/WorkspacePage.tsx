// The page of one workspace: its header and menu, the brief the agent keeps (edited with the
// version it was read at, restored from its history), the next things to do and its chats. A
// workspace with nothing in it yet offers a fresh start.

import { useCallback, useEffect, useState, type FormEvent } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { relativeTime } from "../../core/format";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useParams, useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button, IconButton } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { TextArea, TextInput } from "../../kit/controls";
import { LiveGlyph } from "../../kit/icons/live";
import { MenuItem, PopupMenu } from "../../kit/menu";
import { Page, PageScroll } from "../../kit/page";
import { useDocumentTitle } from "../../kit/title";
import { ErrorNotice, SkeletonRows, SkeletonText } from "../../kit/states";
import { BRIEF_LIMITS, isBriefEmpty, joinLines, normaliseBrief, parseListText, readBrief, type Brief } from "./brief";
import { useWorkspaceDetail, useWorkspacesStore } from "./hooks";
import { GOAL_MAX, splitTodos, workspaceChatPath, type WorkspaceDetail, type WorkspaceStatus } from "./store";
import { WorkspaceDialog } from "./WorkspaceDialog";
import styles from "./page.module.css";

export const TODO_MAX = 200;
export const CHATS_MAX = 200;
export const CONFLICT_NOTICE_MS = 8_000;

interface Version {
  version: number;
  by: "user" | "agent";
  at: string | null;
  brief: Brief;
}

interface Chat {
  id: string;
  title: string | null;
}

const readVersion = (v: unknown): Version | null => {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.version !== "number") return null;
  return { version: o.version, by: o.by === "agent" ? "agent" : "user", at: typeof o.at === "string" ? o.at : null, brief: readBrief(o.brief) };
};

export default function WorkspacePage() {
  const id = String(useParams().id ?? "");
  const t = useTranslations("app.workspaces.page");
  const { detail, error, retry } = useWorkspaceDetail(id);
  useDocumentTitle(detail?.name);
  const { client, toast } = useApp();
  const [chats, setChats] = useState<{ id: string; list: Chat[] } | null>(null);

  useEffect(() => {
    let live = true;
    client.controlSessions(CHATS_MAX, undefined, id).then(
      (list) => live && setChats({ id, list: list.map((c) => ({ id: c.id, title: c.title })) }),
      (err: unknown) => live && (setChats({ id, list: [] }), toast(errorMessage(err), "error")),
    );
    return () => {
      live = false;
    };
  }, [client, id, toast]);

  if (!detail) {
    if (error?.missing) {
      return (
        <Page>
          <PageScroll>
            <div className={styles.missing} data-workspace-missing="">
              <p>{t("missing")}</p>
              <Link href="/app">{t("backToChat")}</Link>
            </div>
          </PageScroll>
        </Page>
      );
    }
    if (error) {
      // Any other failure may pass: the service's words and a way to read again.
      return (
        <Page>
          <PageScroll>
            <div className={styles.missing} data-workspace-failed="">
              <ErrorNotice text={error.message} onRetry={retry} />
            </div>
          </PageScroll>
        </Page>
      );
    }
    return (
      <Page>
        <PageScroll>
          <div className={styles.loading} aria-busy="true" data-workspace-loading="">
            <SkeletonText lines={2} />
            <SkeletonRows count={4} />
          </div>
        </PageScroll>
      </Page>
    );
  }
  const list = chats?.id === id ? chats.list : null;
  const brief = readBrief(detail.brief);
  const fresh = list !== null && list.length === 0 && isBriefEmpty(brief) && detail.log.length === 0;
  return (
    <Page>
      <PageScroll>
        <div className={styles.page} data-workspace={detail.id}>
          <Header detail={detail} chatCount={list?.length ?? null} />
          {fresh ? (
            <FreshStart detail={detail} />
          ) : (
            <>
              <BriefCard detail={detail} brief={brief} />
              <Todos detail={detail} />
              <section className={styles.card}>
                <h2 className={styles.cardTitle}>{t("chats")}</h2>
                {list === null ? (
                  <SkeletonRows count={2} />
                ) : list.length === 0 ? (
                  <p className={styles.muted}>{t("noChats")}</p>
                ) : (
                  <ul className={styles.chatList}>
                    {list.map((c) => (
                      <li key={c.id}>
                        <Link href={`/app?s=${encodeURIComponent(c.id)}`} className={styles.chatLink}>
                          {c.title || t("untitled")}
                        </Link>
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            </>
          )}
        </div>
      </PageScroll>
    </Page>
  );
}

function Header({ detail, chatCount }: { detail: WorkspaceDetail; chatCount: number | null }) {
  const t = useTranslations("app.workspaces.page");
  const tk = useTranslations("app.workspaces.dialog.kinds");
  const store = useWorkspacesStore();
  const router = useRouter();
  const { toast } = useApp();
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const [editing, setEditing] = useState(false);
  const act = (run: () => Promise<unknown>, done?: string) =>
    void run().then(() => store.loadDetail(detail.id)).then(
      () => done && toast(done, "success"),
      (err: unknown) => toast(errorMessage(err), "error"),
    );
  const setStatus = (status: WorkspaceStatus) => act(() => store.update(detail.id, { status }));
  const remove = async () => {
    if (!(await confirmDialog({ title: t("deleteConfirm", { name: detail.name }), confirmLabel: t("delete"), danger: true }))) return;
    try {
      await store.remove(detail.id);
      router.push("/app");
      toast(t("deleted", { name: detail.name }), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };
  return (
    <header className={styles.head}>
      <span className={styles.emoji} aria-hidden="true">
        {detail.emoji || "📁"}
      </span>
      <div className={styles.headText}>
        <h1 className={styles.name}>{detail.name}</h1>
        <p className={styles.facts}>
          <span data-workspace-status={detail.status}>{t(`status.${detail.status}`)}</span>
          <span>{tk(detail.kind)}</span>
          {chatCount !== null && <span>{t("chatCount", { count: chatCount })}</span>}
          {detail.lastActiveAt && <span>{t("active", { when: relativeTime(detail.lastActiveAt) })}</span>}
          {detail.pinned && <span>{t("pinned")}</span>}
          {detail.archived && <span>{t("archived")}</span>}
        </p>
        {detail.goal && <p className={styles.goal}>{detail.goal}</p>}
      </div>
      <div className={styles.headActions}>
        <Button variant="primary" onClick={() => router.push(workspaceChatPath(detail.id))} data-workspace-continue="">
          {t("continue")}
        </Button>
        <IconButton label={t("options")} onClick={(e) => setMenu(menu ? null : e.currentTarget)} aria-haspopup="menu" data-workspace-menu="">
          <LiveGlyph name="more" />
        </IconButton>
        <PopupMenu open={menu !== null} onClose={() => setMenu(null)} anchor={menu} placement="bottom-end" label={t("options")}>
          <MenuItem onSelect={() => setEditing(true)}>{t("edit")}</MenuItem>
          <MenuItem onSelect={() => act(() => store.update(detail.id, { pinned: !detail.pinned }))}>{detail.pinned ? t("unpin") : t("pin")}</MenuItem>
          {detail.status !== "paused" && <MenuItem onSelect={() => setStatus("paused")}>{t("pause")}</MenuItem>}
          {detail.status !== "active" && <MenuItem onSelect={() => setStatus("active")}>{t("markActive")}</MenuItem>}
          {detail.status !== "done" && <MenuItem onSelect={() => setStatus("done")}>{t("markDone")}</MenuItem>}
          <MenuItem onSelect={() => act(() => store.update(detail.id, { archived: !detail.archived }), detail.archived ? undefined : t("archivedToast"))}>{detail.archived ? t("unarchive") : t("archive")}</MenuItem>
          <MenuItem tone="danger" onSelect={() => void remove()}>
            {t("delete")}
          </MenuItem>
        </PopupMenu>
      </div>
      <WorkspaceDialog open={editing} onClose={() => setEditing(false)} edit={detail} onDone={() => void store.loadDetail(detail.id)} />
    </header>
  );
}

function FreshStart({ detail }: { detail: WorkspaceDetail }) {
  const t = useTranslations("app.workspaces.page");
  const store = useWorkspacesStore();
  const router = useRouter();
  const { toast } = useApp();
  const [goal, setGoal] = useState(detail.goal);
  const start = async (e: FormEvent) => {
    e.preventDefault();
    try {
      if (goal.trim() !== detail.goal) await store.update(detail.id, { goal: goal.trim() });
      router.push(workspaceChatPath(detail.id));
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };
  return (
    <form className={styles.card} onSubmit={(e) => void start(e)} data-workspace-fresh="">
      <h2 className={styles.cardTitle}>{t("fresh")}</h2>
      <p className={styles.muted}>{t("freshLead")}</p>
      <TextArea value={goal} maxLength={GOAL_MAX} rows={3} placeholder={t("goalPlaceholder")} aria-label={t("goal")} onChange={(e) => setGoal(e.target.value)} />
      <div className={styles.row}>
        <Button type="submit" variant="primary">
          {t("startFirst")}
        </Button>
      </div>
    </form>
  );
}

function BriefCard({ detail, brief }: { detail: WorkspaceDetail; brief: Brief }) {
  const t = useTranslations("app.workspaces.page");
  const store = useWorkspacesStore();
  const { client, toast } = useApp();
  const [draft, setDraft] = useState<{ summary: string; done: string; facts: string; version: number } | null>(null);
  const [conflict, setConflict] = useState(false);
  const [saving, setSaving] = useState(false);
  const [history, setHistory] = useState<Version[] | null>(null);

  useEffect(() => {
    if (!conflict) return;
    const timer = setTimeout(() => setConflict(false), CONFLICT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [conflict]);

  const loadHistory = useCallback(
    () =>
      client.workspaceBriefVersions(detail.id).then(
        (list) => setHistory(list.map(readVersion).filter((v): v is Version => v !== null)),
        (err: unknown) => toast(errorMessage(err), "error"),
      ),
    [client, detail.id, toast],
  );

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (!draft) return;
    setSaving(true);
    const next = normaliseBrief({ summary: draft.summary, done: parseListText(draft.done, BRIEF_LIMITS.done), facts: parseListText(draft.facts, BRIEF_LIMITS.facts) });
    try {
      await store.setBrief(detail.id, next, draft.version);
      setDraft(null);
      setConflict(false);
      if (history) void loadHistory();
    } catch (err) {
      if (err instanceof AmbrelApiError && err.code === "version_conflict") {
        // Someone (usually the agent) saved first: show theirs and let the user redo the change.
        setConflict(true);
        setDraft(null);
        await store.loadDetail(detail.id);
      } else toast(errorMessage(err), "error");
    } finally {
      setSaving(false);
    }
  };

  const restore = async (v: Version) => {
    try {
      await store.revertBrief(detail.id, v.version);
      await loadHistory();
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  return (
    <section className={styles.card} data-brief-version={detail.briefVersion}>
      <div className={styles.cardHead}>
        <h2 className={styles.cardTitle}>{t("brief")}</h2>
        {!draft && (
          <div className={styles.row}>
            <Button size="sm" variant="quiet" onClick={() => (history ? setHistory(null) : void loadHistory())} aria-expanded={history !== null} data-brief-history="">
              {t("history")}
            </Button>
            <Button size="sm" onClick={() => setDraft({ summary: brief.summary, done: joinLines(brief.done), facts: joinLines(brief.facts), version: detail.briefVersion })} data-brief-edit="">
              {t("editBrief")}
            </Button>
          </div>
        )}
      </div>
      {conflict && (
        <p className={styles.notice} role="status" data-brief-conflict="">
          {t("conflict")}
        </p>
      )}
      {draft ? (
        <form className={styles.form} onSubmit={(e) => void save(e)} data-brief-form="">
          <label className={styles.label}>
            {t("summary")}
            <TextArea value={draft.summary} rows={4} maxLength={BRIEF_LIMITS.summary} onChange={(e) => setDraft({ ...draft, summary: e.target.value })} data-brief-summary="" />
          </label>
          <label className={styles.label}>
            {t("doneOnePerLine")}
            <TextArea value={draft.done} rows={4} onChange={(e) => setDraft({ ...draft, done: e.target.value })} />
          </label>
          <label className={styles.label}>
            {t("factsOnePerLine")}
            <TextArea value={draft.facts} rows={3} onChange={(e) => setDraft({ ...draft, facts: e.target.value })} />
          </label>
          <div className={styles.row}>
            <Button type="submit" variant="primary" disabled={saving} data-brief-save="">
              {t("save")}
            </Button>
            <Button variant="quiet" onClick={() => setDraft(null)}>
              {t("cancel")}
            </Button>
          </div>
        </form>
      ) : (
        <>
          <p className={brief.summary ? styles.summary : styles.muted} data-brief-summary-text="">
            {brief.summary || t("noSummary")}
          </p>
          {brief.done.length > 0 && (
            <>
              <h3 className={styles.subTitle}>{t("done")}</h3>
              <ul className={styles.list}>
                {[...brief.done].reverse().map((d) => (
                  <li key={d}>{d}</li>
                ))}
              </ul>
            </>
          )}
          {brief.facts.length > 0 && (
            <>
              <h3 className={styles.subTitle}>{t("facts")}</h3>
              <ul className={styles.list}>
                {brief.facts.map((f) => (
                  <li key={f}>{f}</li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      {history && (
        <div className={styles.history} data-brief-versions="">
          <h3 className={styles.subTitle}>{t("history")}</h3>
          {history.length === 0 ? (
            <p className={styles.muted}>{t("noHistory")}</p>
          ) : (
            <ol className={styles.versions}>
              {history.map((v) => (
                <li key={v.version} className={styles.version} data-version={v.version}>
                  <span>
                    {v.by === "agent" ? t("byQuarn") : t("byYou")} · {v.at ? relativeTime(v.at) : ""} · {t("counts", { done: v.brief.done.length, facts: v.brief.facts.length })}
                  </span>
                  {v.version !== detail.briefVersion && (
                    <Button size="sm" variant="quiet" onClick={() => void restore(v)} data-restore={v.version}>
                      {t("restore")}
                    </Button>
                  )}
                </li>
              ))}
            </ol>
          )}
        </div>
      )}
    </section>
  );
}

function Todos({ detail }: { detail: WorkspaceDetail }) {
  const t = useTranslations("app.workspaces.page");
  const store = useWorkspacesStore();
  const { toast } = useApp();
  const [title, setTitle] = useState("");
  const { open, done } = splitTodos(detail.todos);
  const add = async (e: FormEvent) => {
    e.preventDefault();
    if (!title.trim()) return;
    try {
      await store.addTodo(detail.id, title);
      setTitle("");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };
  const toggle = (todoId: string, on: boolean) => void store.setTodoDone(detail.id, todoId, on).catch((err: unknown) => toast(errorMessage(err), "error"));
  return (
    <section className={styles.card} data-workspace-todos="">
      <h2 className={styles.cardTitle}>{t("next")}</h2>
      <ul className={styles.todos}>
        {[...open, ...done].map((todo) => (
          <li key={todo.id} className={styles.todo} data-todo={todo.id} data-done={todo.done || undefined}>
            <label>
              <input type="checkbox" checked={todo.done} onChange={() => toggle(todo.id, !todo.done)} aria-label={todo.done ? t("reopen", { title: todo.title }) : t("markTodoDone", { title: todo.title })} />
              <span>{todo.title}</span>
            </label>
          </li>
        ))}
      </ul>
      <form className={styles.row} onSubmit={(e) => void add(e)}>
        <TextInput value={title} maxLength={TODO_MAX} placeholder={t("newTodo")} aria-label={t("newTodo")} onChange={(e) => setTitle(e.target.value)} data-new-todo="" />
        <Button type="submit" size="sm" disabled={!title.trim()}>
          {t("add")}
        </Button>
      </form>
    </section>
  );
}
