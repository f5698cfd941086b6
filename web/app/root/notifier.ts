// The frame's side of the chat notifications: one notifier per signed-in window, fed with every
// live event and, after each reconnection where this host shows local notifications, with the
// chat list; and the in-page attention marks while local notifications are switched on here.

import { useEffect, useEffectEvent, useRef, useState } from "react";
import type { AmbrelClient } from "../../core/client/client";
import type { Host } from "../../core/host/types";
import { createChatNotifier, createNotifyPrefsStore, deviceSwitchOn, installAttention, notifyMode, onDeviceSwitch, type ChatNotifier } from "../../conversation/notify";

/** The number of chats read to catch up after a reconnection. */
export const RESYNC_CHATS = 200;

export interface FrameNotifier {
  /** Every live "events" frame. */
  onEvent(kind: string, body: unknown): void;
  /** After each reconnection. */
  resync(): void;
  reminder(body: unknown, options: { visible: boolean }): void;
}

export interface ChatNotifierSetup {
  host: Host;
  client: AmbrelClient;
  /** Whether the chat is open in this window, which is visible and focused. */
  inFront: (sessionId: string) => boolean;
  navigate: (path: string) => void;
}

const localMode = (host: Host) => notifyMode(host) === "local";

export function useChatNotifier({ host, client, inFront, navigate }: ChatNotifierSetup): FrameNotifier {
  const current = useRef<ChatNotifier | null>(null);
  const isInFront = useEffectEvent((id: string) => inFront(id));
  const open = useEffectEvent((path: string) => navigate(path));

  useEffect(() => {
    const prefs = createNotifyPrefsStore(client);
    void prefs.load().catch(() => {});
    const notifier = createChatNotifier({ host, client, prefs, inFront: (id) => isInFront(id), navigate: (path) => open(path) });
    current.current = notifier;
    return () => {
      notifier.dispose();
      if (current.current === notifier) current.current = null;
    };
  }, [host, client]);

  // The tab's attention marks, only while this window shows local notifications.
  useEffect(() => {
    let remove: (() => void) | null = null;
    const apply = () => {
      const on = localMode(host) && deviceSwitchOn("local");
      if (on && !remove) remove = installAttention();
      else if (!on && remove) {
        remove();
        remove = null;
      }
    };
    apply();
    const unwatch = onDeviceSwitch(apply);
    return () => {
      unwatch();
      remove?.();
    };
  }, [host]);

  const [forward] = useState<FrameNotifier>(() => ({
    onEvent: (kind, body) => current.current?.onEvent(kind, body),
    reminder: (body, options) => current.current?.reminder(body, options),
    resync: () => {
      if (!localMode(host)) return;
      client.controlSessions(RESYNC_CHATS).then(
        (sessions) => current.current?.resync(sessions),
        () => {},
      );
    },
  }));
  return forward;
}
