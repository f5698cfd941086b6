// Watching an OAuth sign-in that happens elsewhere (a popup, or the system's browser): every
// 1,500 ms after the previous answer, the flow is polled until the service says it finished.

export const WATCH_MS = 1_500;

import { repeat, type Timers } from "./poll";

export type { Timers } from "./poll";

export interface PollAnswer {
  state?: unknown;
  account?: unknown;
  error?: unknown;
}

export interface WatchOptions {
  flowId: string | null;
  /** One poll: the flow's answer (or the connector's record found in the list when there is no flow id). */
  poll: () => Promise<PollAnswer | null>;
  /** Whether the shared list already shows the connector connected. */
  listConnected: () => boolean;
  /** Whether the connector was connected when the flow started. */
  wasConnected: boolean;
  /** Whether the sign-in window was closed (never for the system's browser). */
  popupClosed: () => boolean;
  onConnected: (account: string | null) => void;
  /** The provider said no; `quiet` when the user cancelled there. */
  onEnded: (quiet: boolean) => void;
  onAbandoned: () => void;
  timers?: Timers;
}

/** Starts watching; answers the stop, after which no answer is acted on. */
export function watchOAuth(o: WatchOptions): () => void {
  let abandoned = false;
  const fromList = () => o.listConnected() && (!o.flowId || !o.wasConnected);
  return repeat(
    async (live) => {
      if (fromList()) {
        o.onConnected(null);
        return null;
      }
      let answer: PollAnswer | null = null;
      try {
        answer = await o.poll();
      } catch {
        // A failed poll says nothing about the sign-in: the next one asks again.
      }
      if (!live()) return null;
      if (answer?.state === "connected") {
        o.onConnected(typeof answer.account === "string" && answer.account ? answer.account : null);
        return null;
      }
      if (o.flowId && answer?.state === "not_connected") {
        o.onEnded(answer.error === "cancelled");
        return null;
      }
      if (!abandoned && o.popupClosed()) {
        abandoned = true;
        o.onAbandoned();
      }
      return WATCH_MS;
    },
    { first: WATCH_MS, timers: o.timers },
  );
}
