// The sidebar's projects: each with its chats in the order of their state, the project that holds
// the open chat (or the one a new chat starts in) marked, and the way to add a project.

import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { useSidebarOptional } from "../core/session/context";
import { IconButton } from "../kit/Button";
import { AppIcon } from "../kit/icons/app";
import { ErrorNotice } from "../kit/states";
import { SidebarContent } from "../kit/sidebar";
import { projectState, sortChats, sortProjects } from "./add/folders";
import { useFactory } from "./FactoryProvider";
import { setPendingProject, usePendingProject } from "./pending";
import styles from "./add/add.module.css";

export const CHATS_PER_PROJECT = 6;

export function ProjectsList({ activeId, onAdd }: { activeId: string | null; onAdd: () => void }) {
  const t = useTranslations("app.code.projects");
  const { projects, rows, error, refresh } = useFactory();
  const router = useRouter();
  const pending = usePendingProject();
  const filter = (useSidebarOptional()?.search ?? "").trim().toLowerCase();
  const active = activeId ?? pending?.projectId ?? null;
  const list = sortProjects(projects ?? [], rows).filter((p) => !filter || p.name.toLowerCase().includes(filter) || (rows[p.id] ?? []).some((r) => r.chat.title.toLowerCase().includes(filter)));
  const waiting = (projects ?? []).reduce((n, p) => n + (rows[p.id] ?? []).filter((r) => r.state === "waiting").length, 0);
  const firstWaiting = (projects ?? []).flatMap((p) => rows[p.id] ?? []).find((r) => r.state === "waiting");
  return (
    <SidebarContent>
      <section className={styles.projects} aria-label={t("title")} data-projects>
        <div className={styles.projectsHead}>
          <span>{t("title")}</span>
          {waiting > 0 && (
            <IconButton size="sm" label={t("waiting", { count: waiting })} onClick={() => firstWaiting && router.push(`/app?s=${encodeURIComponent(firstWaiting.chat.sessionId)}`)} data-projects-waiting={waiting}>
              <span className={styles.badge}>{waiting}</span>
            </IconButton>
          )}
          <IconButton size="sm" label={t("add")} onClick={onAdd} data-testid="projects-add" data-projects-add>
            <AppIcon name="plus" />
          </IconButton>
        </div>
        {error !== null && error !== undefined ? (
          <ErrorNotice text={t("loadFailed")} onRetry={() => void refresh()} />
        ) : (
          list.length === 0 && <p className={styles.muted}>{t("none")}</p>
        )}
        {list.map((p) => {
          const chats = sortChats(rows[p.id] ?? []);
          const state = projectState(chats);
          return (
            <div key={p.id} className={styles.project} data-project-row={p.id}>
              <button type="button" className={styles.projectName} aria-current={p.id === active ? "true" : undefined} onClick={() => router.push(`/app/code?project=${encodeURIComponent(p.id)}`)}>
                <span className={styles.dot} data-state={state} role="img" aria-label={t("state", { state })} />
                <span className={styles.rowLabel}>
                  {p.emoji} {p.name}
                </span>
              </button>
              {chats.slice(0, CHATS_PER_PROJECT).map((c) => (
                <button key={c.chat.sessionId} type="button" className={styles.chat} onClick={() => router.push(`/app?s=${encodeURIComponent(c.chat.sessionId)}`)} data-project-chat={c.chat.sessionId}>
                  <span className={styles.dot} data-state={c.state} role="img" aria-label={t("state", { state: c.state })} />
                  <span className={styles.rowLabel}>{c.chat.title || t("untitled")}</span>
                </button>
              ))}
              {chats.length > CHATS_PER_PROJECT && (
                <button type="button" className={styles.chat} onClick={() => router.push(`/app/code?project=${encodeURIComponent(p.id)}`)} data-project-more>
                  <span className={styles.rowLabel}>{t("more", { count: chats.length - CHATS_PER_PROJECT })}</span>
                </button>
              )}
              <button
                type="button"
                className={styles.chat}
                onClick={() => {
                  setPendingProject({ projectId: p.id, repoId: p.repos[0]?.id ?? null });
                  router.push("/app");
                }}
                data-project-new-chat
              >
                <span className={styles.rowLabel}>{t("newChat", { name: p.name })}</span>
              </button>
            </div>
          );
        })}
      </section>
    </SidebarContent>
  );
}
