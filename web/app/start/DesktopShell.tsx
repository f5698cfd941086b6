// The main and chat windows: the offline gate, then the application frame with its notices.

import { useCallback, useEffect } from "react";
import { publishHost, type DesktopStart } from "../boot";
import { AppFrame } from "../frame/AppFrame";
import type { WindowBoot } from "../../core/host/types";
import { probeService } from "../offline/gate";
import { OfflineGate } from "../offline/OfflineGate";
import { Overlay } from "../overlay/Overlay";
import type { RouteRecord } from "../router/routes";
import { ServerBadge } from "../../auth/server/ServerDialog";

export interface DesktopShellProps {
  start: DesktopStart;
  boot: WindowBoot;
  routes?: readonly RouteRecord[];
}

export function DesktopShell({ start: { info, host, notices }, boot, routes }: DesktopShellProps) {
  useEffect(() => {
    // The host and the notices listen already, so nothing the desktop held for this window is lost.
    host.ready();
    publishHost(host);
  }, [host]);

  const probe = useCallback(() => probeService(info.apiUrl, host.fetch ?? fetch), [info.apiUrl, host]);

  return (
    <OfflineGate probe={probe} extra={host.server ? <ServerBadge server={host.server} /> : undefined}>
      <AppFrame host={host} routes={routes} overlay={<Overlay host={host} notices={notices} secondary={boot.secondary} />} />
    </OfflineGate>
  );
}
