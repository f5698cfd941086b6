// What a window shows once it has loaded: its kind's view, or why the app could not start.

import { useEffect, useState } from "react";
import type { DesktopStart } from "../boot";
import type { Bridge } from "../../core/bridge";
import { AppFrame } from "../frame/AppFrame";
import type { AppInfo, Host, WindowBoot } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import { QuickAskPage } from "../quickask/QuickAskBar";
import { PAGES, type RouteRecord } from "../router/routes";
import type { WindowKind } from "../boot";
import { DesktopShell } from "./DesktopShell";
import styles from "./StartView.module.css";

/** How the start went: the desktop shell's host (main and chat windows only) and the desktop's facts, or the failure. */
export type Start = { desktop: DesktopStart | null; info?: AppInfo } | { error: string };

export function StartFailure({ error }: { error: string }) {
  const t = useTranslations("app.desktop.start");
  return (
    <main className={`start-failed ${styles.failed}`} role="alert">
      <Mascot state="error" size={120} />
      <p className={styles.text}>{t("failed", { error: error || t("unknown") })}</p>
    </main>
  );
}

export interface StartViewProps {
  kind: WindowKind;
  boot: WindowBoot;
  /** The desktop's answer to `app_info`, turned into the window's start; null outside the desktop. */
  starting: Promise<Start> | null;
  /** The web host, outside the desktop. */
  webHost?: Host | null;
  bridge?: Bridge;
  routes?: readonly RouteRecord[];
}

export function StartView({ kind, boot, starting, webHost, bridge, routes }: StartViewProps) {
  const [start, setStart] = useState<Start | null>(null);
  useEffect(() => {
    let live = true;
    void starting?.then((s) => live && setStart(s));
    return () => {
      live = false;
    };
  }, [starting]);

  if (start && "error" in start) return <StartFailure error={start.error} />;
  if (kind === "quickask") return <QuickAskPage bridge={bridge} />;
  if (kind === "approval") return <PAGES.approvalSheet bridge={bridge} consent={start?.info?.nativeApproval ?? null} />;
  if (!starting) return webHost ? <AppFrame host={webHost} routes={routes} /> : null;
  return start?.desktop ? <DesktopShell start={start.desktop} boot={boot} routes={routes} /> : null;
}
