// A bare page over the time store for the browser suites, until the calendar and task pages
// exist: it loads this week and the to-dos as a page would, lists them, and hands the store to
// the suite (window.__e2eTime) so the suite changes things through it as a page does.

import { useEffect } from "react";
import { useApp } from "../../core/session/context";
import { useTime, type TimeStore } from "../index";

declare global {
  interface Window {
    __e2eTime?: TimeStore;
  }
}

const DAY_MS = 86_400_000;

export function TimeProbe() {
  const { ws } = useApp();
  const { store, state } = useTime();
  useEffect(() => {
    const from = new Date().setHours(0, 0, 0, 0);
    store.setView(from, from + 7 * DAY_MS);
    void store.loadRange(from - 7 * DAY_MS, from + 14 * DAY_MS);
    void store.loadTodos();
    window.__e2eTime = store;
  }, [store]);
  return (
    <div data-page="e2e-time" data-ws={ws}>
      <ul>
        {Object.values(state.events).map((e) => (
          <li key={e.id} data-event={e.id} data-sync={e.syncState ?? "synced"}>
            {e.title}
          </li>
        ))}
      </ul>
      <ul>
        {Object.values(state.todos).map((t) => (
          <li key={t.id} data-todo={t.id} data-done={String(Boolean(t.doneAt))}>
            {t.title}
          </li>
        ))}
      </ul>
    </div>
  );
}
