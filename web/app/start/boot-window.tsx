// The whole start of a window: the load sequence, then, in strict mode, the locale root, the
// window's own error boundary and the start view of its kind.

import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { hasDesktopBridge, loadWindow, startDesktopShell, startErrorText, startWebShell } from "../boot";
import { desktopBridge, type Bridge } from "../../core/bridge";
import { ErrorBoundary } from "../crash/ErrorBoundary";
import { desktopCommands } from "../../core/host/commands";
import type { FetchFn } from "../../core/host/types";
import { LocaleRoot } from "../../core/i18n/provider";
import { installSetupLinkCapture } from "../../auth/server/setup";
import type { RouteRecord } from "../router/routes";
import { StartView, type Start } from "./StartView";

export interface BootOptions {
  /** Whether the desktop answers; by default, whether this page is one of the desktop's own. */
  desktop?: boolean;
  bridge?: Bridge;
  /** What the desktop host sends its HTTP requests with (the desktop's own fetch by default). */
  fetch?: FetchFn;
  routes?: readonly RouteRecord[];
}

export function bootWindow({ desktop = hasDesktopBridge(), bridge = desktopBridge, fetch, routes }: BootOptions = {}): Root {
  const { kind, boot } = loadWindow();
  // A server's setup code must leave the address before anything can record it.
  installSetupLinkCapture();
  // Asked once per window; the main and chat windows build their host from the answer.
  const starting: Promise<Start> | null = desktop
    ? desktopCommands(bridge).call("app_info").then(
        (info): Start => ({ desktop: kind === "main" ? startDesktopShell({ info, boot, bridge, fetch }) : null, info }),
        (err: unknown): Start => ({ error: startErrorText(err) }),
      )
    : null;
  const webHost = desktop ? null : startWebShell();
  const root = createRoot(document.getElementById("root")!);
  root.render(
    <StrictMode>
      <LocaleRoot>
        <ErrorBoundary name="app" variant="app">
          <StartView kind={kind} boot={boot} starting={starting} webHost={webHost} bridge={bridge} routes={routes} />
        </ErrorBoundary>
      </LocaleRoot>
    </StrictMode>,
  );
  return root;
}
