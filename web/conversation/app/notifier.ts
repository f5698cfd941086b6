// Where the frame hands live events to the chat notifications (local notices for runs that
// finished or wait, reminders, helper questions). Until that tracker exists this notifies
// nothing; the frame already calls it at every point it needs.

import type { AmbrelClient } from "../../shell/client/client";
import type { Host } from "../../shell/host/types";

export interface FrameNotifier {
  /** Every live "events" frame. */
  onEvent(kind: string, body: unknown): void;
  /** After each reconnection. */
  resync(): void;
  reminder(body: unknown, options: { visible: boolean }): void;
  dispose(): void;
}

const NONE: FrameNotifier = {
  onEvent: () => {},
  resync: () => {},
  reminder: () => {},
  dispose: () => {},
};

export function useChatNotifier(_host: Host, _client: AmbrelClient): FrameNotifier {
  return NONE;
}
