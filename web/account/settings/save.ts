// Saving one setting: merged into the shown settings at once, one save at a time per control,
// and on failure only the fields it sent go back (another control's save in flight keeps its own).

import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { Settings as AppSettings } from "../../core/session/context";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useApp } from "../../core/session/context";

export interface SaveOptions {
  /** Toasted once the service confirmed. */
  success?: string;
  /** The instance reads these settings: tell it when it runs. */
  refreshInstance?: boolean;
}

export type Settings = Record<string, unknown>;

/** Settings with `keys` taken from `from` (absent there: removed). */
export function withFields(base: Settings, from: Settings, keys: readonly string[]): Settings {
  const next: Settings = { ...base };
  for (const k of keys) {
    if (Object.prototype.hasOwnProperty.call(from, k)) next[k] = from[k];
    else delete next[k];
  }
  return next;
}

export function useSettingsSaver() {
  const app = useApp();
  const latest = useRef<AppSettings | null>(app.settings);
  useLayoutEffect(() => {
    latest.current = app.settings;
  }, [app.settings]);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const busyRef = useRef(new Set<string>());
  const [error, setError] = useState<string | null>(null);

  const save = useCallback(
    async (kind: string, patch: Settings, options: SaveOptions = {}): Promise<boolean> => {
      if (busyRef.current.has(kind)) return false;
      busyRef.current.add(kind);
      setBusy(new Set(busyRef.current));
      const keys = Object.keys(patch);
      const before = latest.current ?? {};
      const shown = { ...before, ...patch };
      latest.current = shown;
      app.setSettings(shown);
      try {
        const answer = await app.client.updateSettings(patch);
        // The answer settles the fields this save sent; others may have moved meanwhile.
        const confirmed = withFields(latest.current ?? {}, isPlainObject(answer) ? answer : patch, keys);
        latest.current = confirmed;
        app.setSettings(confirmed);
        setError(null);
        if (options.success) app.toast(options.success, "success");
        if ("codingDefaultEngine" in patch) void app.refreshEngine();
        if (options.refreshInstance && app.instance?.status === "running") {
          app.client.refreshInstanceSettings().catch((err: unknown) => app.toast(errorMessage(err), "error"));
        }
        return true;
      } catch (err) {
        const reverted = withFields(latest.current ?? {}, before, keys);
        latest.current = reverted;
        app.setSettings(reverted);
        setError(errorMessage(err));
        return false;
      } finally {
        busyRef.current.delete(kind);
        setBusy(new Set(busyRef.current));
      }
    },
    [app],
  );

  return { save, busy, error, clearError: () => setError(null) };
}

export type Saver = ReturnType<typeof useSettingsSaver>;

/** What each section's pane draws with: the saver, and the jump to an anchor on this page. */
export interface SectionProps {
  saver: Saver;
  goTo: (hash: string) => void;
}
