// Confirming it's you through Google: the provider's page opens in a small pop-up (web hosts) or
// the outside browser, and the app asks the service every 2 s whether the confirmation arrived,
// for at most 10 minutes.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { getHost } from "../../core/host/current";

export const GOOGLE_POLL_MS = 2_000;
export const GOOGLE_WAIT_MS = 600_000;

/**
 * The provider's address, when it may be opened: https only, since the page confirms the
 * user's identity (plain http, and every other scheme, are refused).
 */
export function providerUrl(url: unknown): string | null {
  if (typeof url !== "string") return null;
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}

export interface GoogleReauth {
  waiting: boolean;
  start(): Promise<void>;
  stop(): void;
}

/**
 * `onRecent` runs once the service says the confirmation is recent (its failure ends the
 * waiting); `onFailed` gets the failure of the start or the end of the patience.
 */
export function useGoogleReauth(client: AmbrelClient, onRecent: () => Promise<void> | void, onFailed: (error: unknown | null) => void): GoogleReauth {
  const [waiting, setWaiting] = useState(false);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  // Each start is one attempt; stopping (Cancel, closing) ends it, so an answer that arrives
  // afterwards (the start's or a poll's) can no longer save anything.
  const attempt = useRef(0);
  const stop = useCallback(() => {
    attempt.current++;
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
    setWaiting(false);
  }, []);
  useEffect(() => stop, [stop]);
  const latest = useRef({ onRecent, onFailed });
  useEffect(() => {
    latest.current = { onRecent, onFailed };
  });

  const start = useCallback(async () => {
    stop();
    const mine = attempt.current;
    const current = () => attempt.current === mine;
    const host = getHost();
    let popup: Window | null = null;
    if (host.kind === "web") {
      popup = window.open("", "quarn-confirm", "width=520,height=700");
      if (popup) popup.opener = null;
    }
    try {
      const answer = await client.startGoogleReauth();
      if (!current()) {
        popup?.close();
        return;
      }
      const url = providerUrl((answer as { url?: unknown } | null)?.url);
      if (!url) {
        popup?.close();
        latest.current.onFailed(null);
        return;
      }
      if (popup) popup.location.href = url;
      else await host.openExternal(url);
    } catch (err) {
      popup?.close();
      if (current()) latest.current.onFailed(err);
      return;
    }
    if (!current()) return;
    setWaiting(true);
    const began = Date.now();
    let asking = false;
    timer.current = setInterval(() => {
      if (Date.now() - began >= GOOGLE_WAIT_MS) {
        stop();
        latest.current.onFailed(null);
        return;
      }
      if (asking) return;
      asking = true;
      client.reauthRecent().then(
        async (recent) => {
          asking = false;
          if (!recent || !current()) return;
          stop();
          await latest.current.onRecent();
        },
        () => {
          // A failed read is asked again at the next tick.
          asking = false;
        },
      );
    }, GOOGLE_POLL_MS);
  }, [client, stop]);

  return { waiting, start, stop };
}
