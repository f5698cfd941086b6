// Runs a bridge call for a control: failures toast for 12 s in the workbench's words, with
// "Try again".

import { useCallback, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { bridgeErrorText } from "./errors";

export const FAILURE_TOAST_MS = 12_000;

export type FailureKey = "status" | "stage" | "unstage" | "discard" | "commit" | "suggest" | "push" | "remote" | "pull" | "branch" | "abort" | "stash" | "log" | "diff" | "hunk" | "pr";

export function useRunner() {
  const { toast } = useApp();
  const t = useTranslations("app.code");
  const [busy, setBusy] = useState(0);
  /** Toasts a failure whose "Try again" runs `retry`: the whole control again, not a replay of its last answer. */
  const fail = useCallback(
    (key: FailureKey, err: unknown, retry: () => void) =>
      toast(bridgeErrorText(err, t(`git.failed.${key}`)), "error", { ms: FAILURE_TOAST_MS, action: { label: t("page.retry"), onClick: retry } }),
    [toast, t],
  );
  const run = useCallback(
    async function attempt<T>(key: FailureKey, fn: () => Promise<T>): Promise<T | undefined> {
      setBusy((n) => n + 1);
      try {
        return await fn();
      } catch (err) {
        fail(key, err, () => void attempt(key, fn));
        return undefined;
      } finally {
        setBusy((n) => n - 1);
      }
    },
    [fail],
  );
  return { run, fail, busy: busy > 0 };
}
