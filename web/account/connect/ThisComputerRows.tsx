// The settings rows that act on this computer through the desktop: whether the agent runs here
// instead of the cloud (with a live status line), and full access beyond the allowed folders.

import { useCallback, useEffect, useState } from "react";
import { getHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { errorMessage } from "../../core/client/errors";
import { Toggle } from "../../kit/controls";
import { Group, PageSection, SettingsRow } from "../../kit/page";
import { runnerView } from "./logic";
import styles from "./connect.module.css";

export const RUNNER_READ_MS = 4_000;

/** "Run Quarn on this computer", shown only where the desktop offers a local runner. */
export function LocalRunnerRow({ host = getHost() }: { host?: Host }) {
  const runner = host.localRunner;
  if (!runner) return null;
  return <LocalRunner runner={runner} />;
}

function LocalRunner({ runner }: { runner: NonNullable<Host["localRunner"]> }) {
  const t = useTranslations("app.connectComputer.runner");
  const ts = useTranslations("app.settings.localRunner.state");
  const [status, setStatus] = useState<unknown>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const read = useCallback(() => runner.status().then(setStatus, () => setStatus(null)), [runner]);
  useEffect(() => {
    void read();
    const timer = setInterval(() => void read(), RUNNER_READ_MS);
    return () => clearInterval(timer);
  }, [read]);

  const view = runnerView(status);
  const change = async (action: () => Promise<void>) => {
    setFailure(null);
    try {
      await action();
    } catch (err) {
      setFailure(errorMessage(err));
    }
    await read();
  };

  return (
    <PageSection title={t("section")}>
      <Group>
        <SettingsRow label={t("label")} hint={<span className={styles.stack}>
          <span>{t("hint")}</span>
          <span className={styles.status} data-runner-state={view.state} role="status">
            {failure ?? ts(view.state, { detail: view.detail })}
          </span>
        </span>}>
          <Toggle checked={view.enabled} label={t("label")} onChange={(on) => void change(() => runner.set(on))} />
        </SettingsRow>
        {view.enabled && status !== null && (
          <SettingsRow label={t("prefer")} hint={t("preferHint")}>
            <Toggle checked={view.preferred} label={t("prefer")} onChange={(on) => void change(() => runner.setPreferred(on))} />
          </SettingsRow>
        )}
      </Group>
    </PageSection>
  );
}

/** "Full access to this computer", shown only where the desktop offers it. */
export function FullAccessRow({ host = getHost() }: { host?: Host }) {
  const access = host.fullAccess;
  if (!access) return null;
  return <FullAccess access={access} />;
}

function FullAccess({ access }: { access: NonNullable<Host["fullAccess"]> }) {
  const t = useTranslations("app.connectComputer.fullAccess");
  const [on, setOn] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // While the desktop asks the user, a second press would only queue a second question.
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    access.get().then(
      (v) => live && setOn(v === true),
      () => live && setOn(false),
    );
    return () => {
      live = false;
    };
  }, [access]);

  const change = async (next: boolean) => {
    setFailure(null);
    setBusy(true);
    try {
      // The desktop asks the user to confirm; only a confirmed change moves the switch.
      await access.set(next);
      setOn(next);
    } catch (err) {
      const text = errorMessage(err);
      if (text !== "cancelled") setFailure(text);
    } finally {
      setBusy(false);
    }
  };

  return (
    <PageSection title={t("section")}>
      <Group>
        <SettingsRow label={t("label")} hint={<span data-full-access-hint>{failure ?? t(on ? "hintOn" : "hintOff")}</span>}>
          <Toggle checked={on} label={t("label")} disabled={busy} onChange={(next) => void change(next)} />
        </SettingsRow>
      </Group>
    </PageSection>
  );
}
