// Notifications: this device's switch, the account's chat notifications and their events, and
// the privacy rows (lock-screen text, muting this device, quiet hours). The preferences store
// shows each change at once and puts it back when the service refuses; a refusal toasts.

import { useEffect, useId, useRef, useState } from "react";
import { getHost } from "../../../core/host/current";
import { useTranslations } from "../../../core/i18n/provider";
import { useApp } from "../../../core/session/context";
import {
  isDeviceMuted,
  NotifySetupError,
  previewsHidden,
  QUIET_HOURS_DEFAULT,
  useNotifyPrefs,
  useNotifySetup,
  type GlobalChange,
  type LoadedNotifyPrefs,
  type NotifyPrefsStore,
  type PrivacyChange,
} from "../../../conversation";
import { confirmDialog } from "../../../kit/confirm";
import { TextInput, Toggle } from "../../../kit/controls";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { ErrorNotice, SkeletonRows } from "../../../kit/states";
import { hasOwnScopes, isClockTime, quietWith, setupFailureKey } from "../logic";
import styles from "../settings.module.css";

const EVENTS = ["done", "question", "approval"] as const;

export function NotificationsSection() {
  return (
    <>
      <DeviceRow />
      <ChatNotifications />
    </>
  );
}

function DeviceRow() {
  const t = useTranslations("app.settings.notifications.device");
  const app = useApp();
  const host = getHost();
  const setup = useNotifySetup(host, app.client);
  const asking = useRef(false);

  const change = async (on: boolean) => {
    if (setup.busy || asking.current) return;
    asking.current = true;
    try {
      if (on && !(await confirmDialog({ title: t("confirmTitle"), confirmLabel: t("continue"), cancelLabel: t("notNow") }))) return;
      await setup.set(on);
      app.toast(t(on ? "on" : "off"), "success");
    } catch (err) {
      const code = err instanceof NotifySetupError ? err.code : "failed";
      app.toast(t(setupFailureKey(code, host.kind === "web")), "error");
    } finally {
      asking.current = false;
    }
  };

  return (
    <PageSection title={t("title")}>
      <Group>
        {setup.setup === "homeScreen" ? (
          <div className={styles.note} data-notify-steps>
            <p>{t("stepsTitle")}</p>
            <ol>
              <li>{t("steps.share")}</li>
              <li>{t("steps.add")}</li>
              <li>{t("steps.open")}</li>
            </ol>
          </div>
        ) : setup.setup === "updateIos" ? (
          <p className={styles.note} data-notify-steps>{t("updateIos")}</p>
        ) : setup.mode === "none" ? (
          <SettingsRow label={t("label")} hint={t("unavailable")} />
        ) : (
          <SettingsRow label={t("label")} hint={t("hint")}>
            <span data-notify-device={setup.on ? "on" : "off"}>
              <Toggle label={t("label")} checked={setup.on} disabled={setup.busy} onChange={(on) => void change(on)} />
            </span>
          </SettingsRow>
        )}
      </Group>
    </PageSection>
  );
}

/** One save at a time per control; a refusal toasts (the store has already put the value back). */
function useControls(store: NotifyPrefsStore) {
  const t = useTranslations("app.settings.notifications.chat");
  const app = useApp();
  const busyRef = useRef(new Set<string>());
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const run = async (key: string, work: () => Promise<void>): Promise<boolean> => {
    if (busyRef.current.has(key)) return false;
    busyRef.current.add(key);
    setBusy(new Set(busyRef.current));
    try {
      await work();
      return true;
    } catch {
      app.toast(t("failed"), "error");
      return false;
    } finally {
      busyRef.current.delete(key);
      setBusy(new Set(busyRef.current));
    }
  };
  return {
    busy,
    run,
    global: (key: string, change: GlobalChange) => run(key, () => store.setGlobal(change)),
    privacy: (key: string, change: PrivacyChange) => run(key, () => store.setPrivacy(change)),
  };
}

function ChatNotifications() {
  const t = useTranslations("app.settings.notifications.chat");
  const app = useApp();
  const { prefs, store } = useNotifyPrefs(app.client);
  const controls = useControls(store);
  // Another page may have read them long ago: show what the service has now.
  useEffect(() => {
    void store.load();
  }, [store]);
  const failed = store.getState().error;

  if (!prefs) {
    return (
      <PageSection title={t("title")}>
        {failed ? <ErrorNotice text={t("loadFailed")} onRetry={() => void store.load()} /> : <SkeletonRows count={4} />}
      </PageSection>
    );
  }
  return (
    <>
      <PageSection title={t("title")}>
        <Group>
          <SettingsRow label={t("all")} hint={<span data-notify-hint={hasOwnScopes(prefs) ? "own" : "all"}>{t(hasOwnScopes(prefs) ? "hintOwn" : "hint")}</span>}>
            <span data-notify-global>
              <Toggle label={t("all")} checked={prefs.on} disabled={controls.busy.has("on")} onChange={(on) => void controls.global("on", { on })} />
            </span>
          </SettingsRow>
          {EVENTS.map((event) => (
            <SettingsRow key={event} label={t(`events.${event}`)} hint={t(`events.${event}Hint`)}>
              <span data-notify-event={event}>
                <Toggle
                  label={t(`events.${event}`)}
                  checked={prefs.events[event] !== false}
                  disabled={controls.busy.has(event)}
                  onChange={(on) => void controls.global(event, { events: { [event]: on } })}
                />
              </span>
            </SettingsRow>
          ))}
        </Group>
      </PageSection>
      <NotifyPrivacyRows prefs={prefs} store={store} controls={controls} />
    </>
  );
}

type Controls = ReturnType<typeof useControls>;
type TimeField = "start" | "end";

/** Lock-screen text, muting this device and quiet hours. */
export function NotifyPrivacyRows({ prefs, store, controls }: { prefs: LoadedNotifyPrefs; store: NotifyPrefsStore; controls: Controls }) {
  const t = useTranslations("app.settings.notifications.privacy");
  const app = useApp();
  const device = app.client.deviceId;
  const quiet = prefs.quiet;
  const ids = { start: useId(), end: useId() };
  // What was typed stays shown until the service has it, or while a failed save waits for a retry.
  const [drafts, setDrafts] = useState<Partial<Record<TimeField, string>>>({});
  const draftsRef = useRef(drafts);
  const setDraft = (field: TimeField, value: string | undefined) => {
    const next = { ...draftsRef.current };
    if (value === undefined) delete next[field];
    else next[field] = value;
    draftsRef.current = next;
    setDrafts(next);
  };

  const saveTime = (field: TimeField) =>
    controls.run(`quiet.${field}`, async () => {
      // A time typed while this one was saving is sent next.
      for (let sent: string | undefined; ; ) {
        const typed = draftsRef.current[field];
        if (typed === undefined || typed === sent || !isClockTime(typed)) break;
        sent = typed;
        const current = store.getState().prefs?.quiet ?? null;
        await store.setPrivacy({ quiet: quietWith(current, QUIET_HOURS_DEFAULT, field === "start" ? { start: sent } : { end: sent }) });
        if (draftsRef.current[field] === sent) setDraft(field, undefined);
      }
    });

  const onTime = (field: TimeField, value: string) => {
    setDraft(field, value);
    if (isClockTime(value)) void saveTime(field);
  };

  const shownTime = (field: TimeField) => drafts[field] ?? (quiet ?? QUIET_HOURS_DEFAULT)[field];

  return (
    <PageSection title={t("title")}>
      <Group>
        <SettingsRow label={t("previews")} hint={t("previewsHint")}>
          <span data-notify-previews>
            <Toggle label={t("previews")} checked={previewsHidden(prefs)} disabled={controls.busy.has("previews")} onChange={(hide) => void controls.privacy("previews", { previews: hide ? "hide" : "show" })} />
          </span>
        </SettingsRow>
        {device && (
          <SettingsRow label={t("mute")} hint={t("muteHint")}>
            <span data-notify-mute>
              <Toggle label={t("mute")} checked={isDeviceMuted(prefs, device)} disabled={controls.busy.has("mute")} onChange={(muted) => void controls.privacy("mute", { scope: "device", id: device, muted })} />
            </span>
          </SettingsRow>
        )}
        <SettingsRow label={t("quiet")} hint={t("quietHint")}>
          <span data-notify-quiet>
            <Toggle
              label={t("quiet")}
              checked={quiet?.on === true}
              disabled={controls.busy.has("quiet.on")}
              onChange={(on) => void controls.privacy("quiet.on", { quiet: quietWith(store.getState().prefs?.quiet ?? null, QUIET_HOURS_DEFAULT, { on }) })}
            />
          </span>
        </SettingsRow>
        <div className={styles.form}>
          {(["start", "end"] as const).map((field) => (
            <label key={field} className={styles.field} htmlFor={ids[field]}>
              {t(field === "start" ? "from" : "to")}
              <TextInput id={ids[field]} type="time" value={shownTime(field)} onChange={(e) => onTime(field, e.target.value)} data-quiet-time={field} />
            </label>
          ))}
        </div>
      </Group>
    </PageSection>
  );
}
