// What the chat shows of workspaces: the toast of an automatic move with its Undo, the
// suggestion to add a chat to a workspace, and a workspace's mark.

import { useEffect, useState, type ReactNode } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { useWorkspaces, useWorkspacesStore } from "./hooks";
import styles from "./workspaces.module.css";

/** An automatic move shows this long, with Undo. */
export const AUTO_ASSIGN_TOAST_MS = 8_000;

/** "Added to {name}" with Undo whenever the service puts a chat into a workspace. */
export function AutoAssignToasts() {
  const store = useWorkspacesStore();
  const { toast } = useApp();
  const t = useTranslations("app.workspaces");
  useEffect(
    () =>
      store.onAutoAssign(({ sessionId, workspace, previousWorkspaceId }) => {
        toast(t("added", { name: workspace.name }), "success", {
          ms: AUTO_ASSIGN_TOAST_MS,
          key: `workspace-auto:${sessionId}`,
          action: {
            label: t("undo"),
            onClick: () => void store.moveSession(sessionId, previousWorkspaceId).catch((err: unknown) => toast(errorMessage(err), "error")),
          },
        });
      }),
    [store, toast, t],
  );
  return null;
}

const bold = (chunks: ReactNode[]) => <b>{chunks}</b>;

/** The service's suggestion for a chat: add it to a workspace, or make one for it. */
export function WorkspaceSuggestionBar({ sessionId }: { sessionId: string }) {
  const store = useWorkspacesStore();
  const state = useWorkspaces();
  const { toast } = useApp();
  const t = useTranslations("app.workspaces");
  const [busy, setBusy] = useState(false);
  useEffect(() => void store.loadSuggestion(sessionId), [store, sessionId]);
  const s = state.suggestions[sessionId];
  if (!s || state.assigned[sessionId]) return null;
  const accept = async () => {
    setBusy(true);
    try {
      const mark = await store.acceptSuggestion(s);
      toast(t("added", { name: mark?.name ?? s.name }), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };
  const related = s.relatedSessionIds.length;
  return (
    <div className={styles.suggestion} role="status" data-workspace-suggestion={s.workspaceId ? "existing" : "new"}>
      <span className={styles.suggestionText}>
        {s.workspaceId ? t.rich("suggest.existing", { name: s.name, b: bold }) : t.rich("suggest.new", { name: s.name, b: bold })}
        {!s.workspaceId && related > 0 && <span className={styles.related}> {t("suggest.related", { count: related })}</span>}
      </span>
      <span className={styles.suggestionActions}>
        <Button size="sm" variant="primary" disabled={busy} onClick={() => void accept()}>
          {s.workspaceId ? t("suggest.add") : t("suggest.create")}
        </Button>
        <Button size="sm" variant="quiet" disabled={busy} onClick={() => void store.dismissSuggestion(s)}>
          {t("suggest.notNow")}
        </Button>
      </span>
    </div>
  );
}

/** A workspace's mark: a coloured dot, or its emoji (on a tile in its colour above the small size). */
export function WorkspaceMark({ emoji, color, size = "md", dot = false }: { emoji?: string | null; color: string; size?: "sm" | "md" | "lg"; dot?: boolean }) {
  if (dot || !emoji) return <span className={cx(styles.dot, styles[size])} style={{ background: color }} aria-hidden="true" />;
  if (size === "sm") return <span className={cx(styles.emoji, styles.sm)} aria-hidden="true">{emoji}</span>;
  return (
    <span className={cx(styles.tile, styles[size])} style={{ background: `color-mix(in srgb, ${color} 18%, transparent)` }} aria-hidden="true">
      {emoji}
    </span>
  );
}
