// The computers of a chat in the chat page: the selection the page keeps (changed at once, then
// sent, one change after another per chat), the devices pill with its menu, the header chips of
// the connected computers, where the chat runs (`OriginBadge`) and the notice when that computer
// was removed.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AmbrelClient } from "../../core/client";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useRouter } from "../../core/router/router";
import type { Computer, DevicesState, DevicesStore } from "../../core/session/devices";
import { Button, Chip, ChipCaret, MenuGroup, MenuItem, PopupMenu, StatusDot, confirmDialog, cx } from "../../kit";
import { AppIcon } from "../../kit/icons/app";
import { changedSelection, NO_SELECTION, pendingCalls, readSelection, selectionOfEntry, type DeviceChange, type DeviceSelection } from "./chat-devices";
import type { ChatOrigin } from "../helpers";
import styles from "./chat.module.css";
import { rowSlots } from "../messages/slots";

/** The window event that opens the devices pill's menu ("Choose a computer"). */
export const OPEN_DEVICE_PICKER = "quarn:open-device-picker";

export interface ChatDevices {
  selection: DeviceSelection;
  change(change: DeviceChange, id: string): void;
  /** Applies the choices made before the chat existed to the chat just made. */
  applyPending(chatId: string): Promise<void>;
  reload(): void;
}

const status = (err: unknown) => (err as { status?: unknown } | null)?.status;

export function useChatDevices(client: AmbrelClient, chatId: string | null, entryDevices: unknown, onError: (text: string) => void): ChatDevices {
  const [read, setRead] = useState<{ chat: string; selection: DeviceSelection } | null>(null);
  const [pending, setPending] = useState<DeviceSelection>(NO_SELECTION);
  const [tick, setTick] = useState(0);
  const queues = useRef(new Map<string, Promise<void>>());
  useEffect(() => {
    if (!chatId) return;
    let live = true;
    client.sessionDevices(chatId).then(
      (answer) => live && setRead({ chat: chatId, selection: readSelection(answer) }),
      // 404 or 405: the chat has no selection of its own yet.
      (err: unknown) => live && (status(err) === 404 || status(err) === 405) && setRead({ chat: chatId, selection: NO_SELECTION }),
    );
    return () => {
      live = false;
    };
  }, [client, chatId, tick]);
  const selection = chatId === null ? pending : read?.chat === chatId ? read.selection : selectionOfEntry(entryDevices);
  const reload = useCallback(() => setTick((n) => n + 1), []);

  const change = (kind: DeviceChange, id: string) => {
    if (chatId === null) {
      setPending((p) => changedSelection(p, kind, id));
      return;
    }
    const chat = chatId;
    setRead({ chat, selection: changedSelection(selection, kind, id) });
    const before = queues.current.get(chat) ?? Promise.resolve();
    const next = before.then(async () => {
      try {
        const answer = kind === "disconnect" ? await client.disconnectSessionDevice(chat, id) : await client.connectSessionDevice(chat, id, kind === "default" ? { default: true } : {});
        setRead((r) => (r?.chat === chat ? { chat, selection: readSelection(answer) } : r));
      } catch (err) {
        onError(errorMessage(err));
        reload();
      }
    });
    queues.current.set(chat, next);
  };

  const pendingNow = useRef(pending);
  useEffect(() => {
    pendingNow.current = pending;
  }, [pending]);
  const applyPending = useCallback(
    async (chat: string) => {
      const calls = pendingCalls(pendingNow.current);
      setPending(NO_SELECTION);
      for (const c of calls) {
        try {
          await client.connectSessionDevice(chat, c.id, c.asDefault ? { default: true } : {});
        } catch (err) {
          onError(errorMessage(err));
        }
      }
      if (calls.length) reload();
    },
    [client, onError, reload],
  );

  return { selection, change, applyPending, reload };
}

const nameOf = (c: Computer | undefined, fallback: string) => (c?.name && c.name.trim() !== "" ? c.name : fallback);
const computerOf = (devices: DevicesState, id: string) => (devices.computers ?? []).find((c) => c.id === id || c.node_id === id);

/** The pill: up to two marks, the first name and "+{count}"; its menu lists the user's computers. */
export function DevicesPill({ chatId, devices, store, chat }: { chatId: string | null; devices: DevicesState; store: DevicesStore; chat: ChatDevices }) {
  const t = useTranslations("app.chat.devices");
  const router = useRouter();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(OPEN_DEVICE_PICKER, show);
    return () => window.removeEventListener(OPEN_DEVICE_PICKER, show);
  }, []);
  const { selection } = chat;
  const computers = devices.computers ?? [];
  const names = selection.devices.map((id) => nameOf(computerOf(devices, id), id));
  const first = selection.defaultId ? nameOf(computerOf(devices, selection.defaultId), selection.defaultId) : null;
  const failed = devices.error !== null && devices.error !== undefined && devices.source !== "live" && computers.length === 0;

  const disconnect = async (c: Computer) => {
    const name = nameOf(c, c.id);
    if (c.working === true) {
      const yes = await confirmDialog({ title: t("confirmTitle", { name }), body: t("confirmBody", { name }), confirmLabel: t("confirmAction"), danger: true });
      if (!yes) return;
    }
    chat.change("disconnect", c.id);
  };

  return (
    <>
      <Chip ref={button} aria-haspopup="menu" aria-expanded={open} aria-label={t("pill", { names: names.length ? names.join(", ") : t("cloud") })} onClick={() => setOpen((o) => !o)} data-devices-pill="">
        <span className={styles.pillMarks} aria-hidden="true">
          {selection.devices.length === 0 ? <AppIcon name="cloud" size={14} /> : selection.devices.slice(0, 2).map((id) => <AppIcon key={id} name="laptop" size={14} />)}
        </span>
        <span className={styles.pillName}>{first ?? t("cloud")}</span>
        {selection.devices.length > 1 && <span className={styles.pillMore}>{t("more", { count: selection.devices.length - 1 })}</span>}
        <ChipCaret open={open} />
      </Chip>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="bottom-end" label={t("title")}>
        <div className={styles.menuHead}>
          <strong>{t("title")}</strong>
          <span className={styles.muted}>{chatId === null ? t("pendingNote") : t("defaultNote")}</span>
        </div>
        <div className={styles.menuCloud}>
          <AppIcon name="cloud" size={16} />
          <span>
            <span className={styles.menuCloudName}>{t("cloud")}</span>
            <span className={styles.muted}>{t("cloudNote")}</span>
          </span>
        </div>
        <MenuGroup>
          {failed ? (
            <div className={styles.menuNote}>
              {t("failed")}{" "}
              <Button size="sm" variant="quiet" onClick={() => void store.refresh()}>
                {t("retry")}
              </Button>
            </div>
          ) : computers.length === 0 ? (
            <p className={styles.menuNote}>{t("none")}</p>
          ) : (
            computers.map((c) => {
              const name = nameOf(c, c.id);
              const connected = selection.devices.includes(c.id);
              const isDefault = selection.defaultId === c.id;
              const online = store.online(c.id) === true;
              const state = [online ? t("online") : t("offline"), isDefault ? t("default") : null].filter(Boolean).join(" · ");
              return (
                <div key={c.id} className={styles.menuComputer} data-device-row={c.id} data-connected={connected || undefined}>
                  <MenuItem icon={<AppIcon name="laptop" />} hint={state} keepOpen onSelect={() => (connected ? void disconnect(c) : chat.change("connect", c.id))}>
                    {connected ? t("disconnect", { name }) : t("connect", { name })}
                  </MenuItem>
                  {connected && !isDefault && (
                    <MenuItem keepOpen onSelect={() => chat.change("default", c.id)}>
                      {t("makeDefault")}
                    </MenuItem>
                  )}
                  {online && <MenuItem onSelect={() => rowSlots().watchDevice({ id: c.id, name })}>{t("watchLive")}</MenuItem>}
                </div>
              );
            })
          )}
        </MenuGroup>
        <MenuGroup>
          <MenuItem icon={<AppIcon name="plus" />} onSelect={() => router.push("/app/devices?add=1")}>
            {t("add")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="devices" />} onSelect={() => router.push("/app/devices")}>
            {t("manage")}
          </MenuItem>
        </MenuGroup>
      </PopupMenu>
    </>
  );
}

/** One chip per connected computer in the header: its name and how it is. */
export function DeviceChips({ selection, devices, store }: { selection: DeviceSelection; devices: DevicesState; store: DevicesStore }) {
  const t = useTranslations("app.chat.devices");
  return selection.devices.map((id) => {
    const c = computerOf(devices, id);
    const name = nameOf(c, id);
    const online = store.online(id) === true;
    const text = c?.working === true ? t("working") : online ? t("online") : t("offline");
    return (
      <button
        type="button"
        key={id}
        className={styles.deviceChip}
        title={t("chip", { name, status: text })}
        aria-label={t("chip", { name, status: text })}
        onClick={() => rowSlots().watchDevice({ id, name })}
        data-device-chip={id}
        data-online={online || undefined}
      >
        <StatusDot tone={online ? "success" : "neutral"} />
        <span className={styles.pillName}>{name}</span>
      </button>
    );
  });
}

/** Where the chat runs: the cloud or a computer (online or offline, or removed), and whether it runs now. */
export function OriginBadge({ origin, running, removed, store, compact = false }: { origin: ChatOrigin | null; running: boolean; removed: boolean; store: DevicesStore; compact?: boolean }) {
  const t = useTranslations("app.chat.origin");
  if (!origin && !running) return null;
  const computer = origin?.kind === "node";
  const name = !origin || origin.kind === "cloud" ? t("cloud") : origin.name || t("computer");
  const online = computer && origin?.deviceId ? (store.online(origin.deviceId) ?? false) : false;
  const label = [
    removed ? t("ranOnRemoved", { name }) : t("runsOn", { name }),
    computer && !removed ? (online ? t("online") : t("offline")) : null,
    running ? t("running") : null,
  ]
    .filter(Boolean)
    .join(" · ");
  return (
    <span className={cx(styles.origin, compact && styles.originCompact)} role="img" aria-label={label} title={label} data-origin={origin?.kind ?? ""} data-running={running || undefined}>
      {running && <span className={styles.breathing} aria-hidden="true" />}
      <AppIcon name={computer ? "laptop" : "cloud"} size={14} />
      {computer && !removed && <StatusDot tone={online ? "success" : "neutral"} />}
      <span className={styles.originName}>{removed ? t("removedName", { name }) : name}</span>
    </span>
  );
}

/** The chat's computer was removed: it says so above the composer and offers to choose another. */
export function RemovedOriginNotice({ name }: { name: string }) {
  const t = useTranslations("app.chat.origin");
  return (
    <div className={styles.removedNotice} role="status" data-removed-origin="">
      <span>{t("removedNotice", { name })}</span>
      <Button size="sm" variant="quiet" onClick={() => window.dispatchEvent(new Event(OPEN_DEVICE_PICKER))}>
        {t("choose")}
      </Button>
    </div>
  );
}
