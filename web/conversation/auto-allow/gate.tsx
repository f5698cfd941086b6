// The gate the chat page uses for "Allow in Auto from now on": saves the widened settings, or
// opens "Confirm it's you" and answers once the user confirmed (true) or gave up (false).

import { useRef, useState, type ReactNode } from "react";
import { isPlainObject } from "../../core/guards";
import { isActionAutoAllowed, type AutoAllow } from "../../core/schemas/autoAllow";
import { useApp } from "../../core/session/context";
import { ConfirmIdentityDialog, useSettingsPatch } from "./ConfirmIdentityDialog";
import { readAutoAllow, saveAutoAllow, setAutoAllowAction, type IdentityMethod } from "./logic";

interface Pending {
  prev: AutoAllow;
  next: AutoAllow;
  methods: IdentityMethod[];
}

export interface AutoAllowGate {
  allow(action: string): Promise<boolean>;
  dialog: ReactNode;
}

export function useAutoAllowGate(): AutoAllowGate {
  const app = useApp();
  const patcher = useSettingsPatch();
  const [pending, setPending] = useState<Pending | null>(null);
  const answer = useRef<((saved: boolean) => void) | null>(null);

  const apply = (settings: Record<string, unknown>) => {
    app.setSettings(isPlainObject(settings) ? settings : null);
    if (app.instance?.status === "running") app.client.refreshInstanceSettings().catch(() => {});
  };
  const settle = (saved: boolean) => {
    const waiting = answer.current;
    answer.current = null;
    setPending(null);
    waiting?.(saved);
  };

  const allow = async (action: string): Promise<boolean> => {
    const current = readAutoAllow(app.settings);
    if (isActionAutoAllowed(current, action)) return true;
    const next = setAutoAllowAction(current, action, true);
    // An action that can never be automatic stays off whatever is saved: nothing to ask for.
    if (!isActionAutoAllowed(next, action)) return false;
    const result = await saveAutoAllow(patcher, current, next);
    if (result.ok) {
      apply(result.settings);
      return true;
    }
    if (!result.confirm) throw result.error;
    answer.current?.(false);
    return new Promise<boolean>((resolve) => {
      answer.current = resolve;
      setPending({ prev: current, next, methods: result.methods });
    });
  };

  const dialog = (
    <ConfirmIdentityDialog
      pending={pending?.next ?? null}
      prev={pending?.prev ?? readAutoAllow(app.settings)}
      methods={pending?.methods ?? []}
      onClose={() => settle(false)}
      onSaved={(settings) => {
        apply(settings);
        settle(true);
      }}
    />
  );
  return { allow, dialog };
}
