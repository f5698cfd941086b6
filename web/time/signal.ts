// The window event that says the calendar or the to-dos changed somewhere (the tray's next
// meeting listens). Kept apart from the stores so the signed-in frame can mount it cheaply.

import { useEffect } from "react";
import { dispatchWindowEvent } from "../core/host/window-event";
import { useApp } from "../core/session/context";

export const CALENDAR_CHANGED_EVENT = "quarn:calendar-changed";

/** Fires the window event after every "calendar.changed" and "todo.changed" live event. */
export function useCalendarChangedSignal(): void {
  const { onEvent } = useApp();
  useEffect(() => {
    const offs = ["calendar.changed", "todo.changed"].map((kind) => onEvent(kind, () => dispatchWindowEvent(CALENDAR_CHANGED_EVENT)));
    return () => {
      for (const off of offs) off();
    };
  }, [onEvent]);
}
