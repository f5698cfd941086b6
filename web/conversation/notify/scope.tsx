// The notification switch of one chat, workspace or project: a menu item for their menus, and
// the chip a coding project shows.

import { useCallback } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { notifySourceFor } from "../../core/schemas";
import { Card, PageSection, SettingsRow, Toggle } from "../../kit";
import { useNotifyPrefs, type LoadedNotifyPrefs, type NotifyPrefsStore, type PrefsClient } from "./prefs";

export type NotifyScope = "chat" | "workspace" | "project";
export const NOTIFY_SCOPE_TOAST_KEY = "notify-scope";

export type NotifyToast = (text: string, kind: "info" | "success" | "error", options?: { key?: string }) => unknown;


export interface NotifyScopeItem {
  key: string;
  label: string;
  on: boolean;
  onSelect: () => Promise<void>;
}

/** Whether notifications are on for this chat, workspace or project (inherited settings count). */
export function scopeIsOn(store: NotifyPrefsStore, prefs: LoadedNotifyPrefs | null, scope: NotifyScope, id: string, workspaceId?: string | null): boolean {
  if (!prefs) return true;
  if (scope === "chat") return notifySourceFor(prefs, { sessionId: id, projectId: store.projectOf(id), workspaceId }).on;
  if (scope === "project") return notifySourceFor(prefs, { projectId: id }).on;
  return notifySourceFor(prefs, { workspaceId: id }).on;
}

/** A factory of the "Turn on/off notifications" item for one scope. */
export function useNotifyScope(
  scope: NotifyScope,
  { client, toast }: { client: PrefsClient; toast?: NotifyToast },
): (id: string, options?: { workspaceId?: string | null }) => NotifyScopeItem {
  const t = useTranslations("app.notifyScope");
  const { prefs, store } = useNotifyPrefs(client);
  return useCallback(
    (id, options = {}) => {
      const on = scopeIsOn(store, prefs, scope, id, options.workspaceId);
      return {
        key: NOTIFY_SCOPE_TOAST_KEY,
        label: on ? t("turnOff") : t("turnOn"),
        on,
        onSelect: async () => {
          try {
            await store.set({ scope, id, on: !on });
            toast?.(t(`${on ? "off" : "on"}.${scope}`), "success", { key: NOTIFY_SCOPE_TOAST_KEY });
          } catch {
            toast?.(t("failed"), "error", { key: NOTIFY_SCOPE_TOAST_KEY });
          }
        },
      };
    },
    [prefs, store, scope, t, toast],
  );
}

/** The project's switch: "Notify me" when a chat in this project is done or needs the user. */
export function ProjectNotifyChip({ projectId, client, toast }: { projectId: string; client: PrefsClient; toast?: NotifyToast }) {
  const t = useTranslations("app.notifyScope");
  const item = useNotifyScope("project", { client, toast })(projectId);
  return (
    <PageSection title={t("chip.title")}>
      <Card>
        <SettingsRow label={t("chip.label")} hint={t("chip.hint")}>
          <Toggle checked={item.on} onChange={() => void item.onSelect()} label={t("chip.label")} />
        </SettingsRow>
      </Card>
    </PageSection>
  );
}
