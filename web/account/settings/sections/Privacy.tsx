// Privacy and help: devices, today's activity, a problem report, this computer's two rows and
// the application's updates.

import { useEffect, useState } from "react";
import { errorMessage } from "../../../core/client/errors";
import { getHost } from "../../../core/host/current";
import type { Updater } from "../../../core/host/types";
import { useTranslations } from "../../../core/i18n/provider";
import { Link } from "../../../core/router/router";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { FullAccessRow, LocalRunnerRow } from "../../connect/ThisComputerRows";

export function PrivacySection() {
  const t = useTranslations("app.settings.privacy");
  const app = useApp();
  const host = getHost();
  return (
    <>
      <PageSection title={t("title")}>
        <Group>
          <div id="devices">
            <SettingsRow label={<Link href="/app/devices">{t("devices")}</Link>} hint={t("devicesHint")} />
          </div>
          <SettingsRow label={<Link href="/app/activity">{t("activity")}</Link>} hint={t("activityHint")} />
          <div id="report-problem">
            <SettingsRow label={t("report")} hint={t("reportHint")}>
              <Button size="sm" onClick={() => app.openReport()}>{t("report")}</Button>
            </SettingsRow>
          </div>
        </Group>
      </PageSection>
      <LocalRunnerRow />
      <FullAccessRow />
      {host.updater && <UpdaterRow updater={host.updater} version={host.version ?? ""} />}
    </>
  );
}

type UpdateState = { kind: "idle" } | { kind: "checking" } | { kind: "latest" } | { kind: "ready"; version: string } | { kind: "installing"; version: string } | { kind: "failed"; error: string };

function UpdaterRow({ updater, version }: { updater: Updater; version: string }) {
  const t = useTranslations("app.settings.privacy.updates");
  const [state, setState] = useState<UpdateState>({ kind: "idle" });
  // An update the desktop found on its own shows ready while nothing else is going on.
  useEffect(() => updater.onReady((v) => setState((s) => (s.kind === "idle" || s.kind === "latest" ? { kind: "ready", version: v } : s))), [updater]);

  const check = async () => {
    setState({ kind: "checking" });
    try {
      const found = await updater.check();
      setState(found ? { kind: "ready", version: found.version } : { kind: "latest" });
    } catch (err) {
      setState({ kind: "failed", error: errorMessage(err) });
    }
  };
  const install = async (v: string) => {
    setState({ kind: "installing", version: v });
    try {
      await updater.install();
    } catch (err) {
      setState({ kind: "failed", error: errorMessage(err) });
    }
  };
  const status =
    state.kind === "checking" ? t("checking")
    : state.kind === "latest" ? t("latest")
    : state.kind === "ready" || state.kind === "installing" ? t("ready", { version: state.version })
    : state.kind === "failed" ? t("failed", { error: state.error })
    : t("background");
  return (
    <PageSection title={t("section")}>
      <Group>
        <SettingsRow label={t("title", { version })} hint={<span role="status" data-update-status={state.kind}>{status}</span>}>
          {state.kind === "ready" || state.kind === "installing" ? (
            <Button size="sm" variant="primary" disabled={state.kind === "installing"} onClick={() => void install(state.version)} data-update-restart>{t("restart")}</Button>
          ) : (
            <Button size="sm" disabled={state.kind === "checking"} onClick={() => void check()} data-update-check>{t("check")}</Button>
          )}
        </SettingsRow>
      </Group>
    </PageSection>
  );
}
