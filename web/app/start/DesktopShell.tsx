// The main and chat windows: the offline gate, then the application frame with its notices.

import { useCallback, useEffect, useEffectEvent } from "react";
import { publishHost, type DesktopStart } from "../boot";
import { desktopCommands } from "../../core/host/commands";
import { useTranslations } from "../../core/i18n/provider";
import { AppFrame } from "../frame/AppFrame";
import type { WindowBoot } from "../../core/host/types";
import { probeService } from "../offline/gate";
import { OfflineGate } from "../offline/OfflineGate";
import { Overlay } from "../overlay/Overlay";
import type { RouteRecord } from "../router/routes";
import { ServerBadge } from "../../auth/server/ServerDialog";
import { getTheme, onThemeChoice } from "../../kit/theme";

export interface DesktopShellProps {
  start: DesktopStart;
  boot: WindowBoot;
  routes?: readonly RouteRecord[];
}

export function DesktopShell({ start: { info, host, notices, bridge }, boot, routes }: DesktopShellProps) {
  useEffect(() => {
    // The host and the notices listen already, so nothing the desktop held for this window is lost.
    host.ready();
    publishHost(host);
  }, [host]);

  // The tray's next meeting, fed by the main window only: every chat window would ask again.
  const t = useTranslations("app.time.common");
  const untitled = useEffectEvent(() => t("untitled"));
  useEffect(() => {
    if (!info.tray || boot.secondary) return;
    const commands = desktopCommands(bridge);
    let stop: (() => void) | null = null;
    let gone = false;
    // Loaded apart from the first paint, as the client is.
    void import("../../time/tray").then(({ startTrayNext }) => {
      if (gone) return;
      stop = startTrayNext({
        client: () => import("../../core/client/ambrel").then((m) => m.getAmbrel()).then((h) => h.client),
        setNext: (title, url) => commands.call("set_tray_next", { title, url }),
        untitled: () => untitled(),
      });
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [info.tray, boot.secondary, bridge]);

  // The window's own parts (its menu bar) follow the theme the user chose: told at load and after
  // each choice made in this window (the one that chooses tells; the setting is the program's).
  useEffect(() => {
    const commands = desktopCommands(bridge);
    const tell = () => {
      const choice = getTheme();
      commands.call("plugin:window|set_theme", { value: choice === "system" ? null : choice }).catch(() => {});
    };
    tell();
    return onThemeChoice(tell);
  }, [bridge]);

  const probe = useCallback(() => probeService(info.apiUrl, host.fetch ?? fetch), [info.apiUrl, host]);

  return (
    // The server badge shows for the built-in service too: a computer that cannot reach it must
    // still be able to choose its own server from here.
    <OfflineGate probe={probe} extra={host.server ? <ServerBadge server={host.server} /> : undefined}>
      <AppFrame host={host} routes={routes} overlay={<Overlay host={host} notices={notices} secondary={boot.secondary} />} />
    </OfflineGate>
  );
}
