// The entry of every web view: the load sequence, then the start view of the window's kind.

import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "./bridge";
import { hasDesktopBridge, loadWindow, startDesktopShell, startErrorText, startWebShell, type WindowKind } from "./boot";
import type { AppInfo, WindowBoot } from "./host/types";

type Start = { info: AppInfo } | { error: string } | null;

function StartFailure({ error }: { error: string }) {
  return (
    <main className="start-failed" role="alert">
      <p>{error ? `Quarn AI could not start: ${error}` : "The app could not start."}</p>
    </main>
  );
}

function Shell({ info }: { info: AppInfo | null }) {
  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: 32 }}>
      <h1>Quarn AI</h1>
      <p data-testid="version">{info ? `Version ${info.version}` : ""}</p>
    </main>
  );
}

/**
 * `app_info` once per window; in the main and chat windows its answer builds the host, which is
 * installed and reports the window ready before the shell renders.
 */
function startDesktop(kind: WindowKind, boot: WindowBoot): Promise<Start> {
  return invoke<AppInfo>("app_info").then(
    (info) => {
      if (kind === "main") startDesktopShell({ info, boot });
      return { info };
    },
    (err: unknown) => ({ error: startErrorText(err) }),
  );
}

function StartView({ kind, starting }: { kind: WindowKind; starting: Promise<Start> | null }) {
  const [start, setStart] = useState<Start>(null);
  useEffect(() => {
    let live = true;
    void starting?.then((s) => live && setStart(s));
    return () => {
      live = false;
    };
  }, [starting]);

  if (start && "error" in start) return <StartFailure error={start.error} />;
  // The Quick Ask bar and the approval sheet have their own pages; until they exist these stay empty.
  if (kind !== "main") return null;
  if (!starting) return <Shell info={null} />;
  return start ? <Shell info={start.info} /> : null;
}

const { kind, boot } = loadWindow();
let starting: Promise<Start> | null = null;
if (hasDesktopBridge()) starting = startDesktop(kind, boot);
else startWebShell();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StartView kind={kind} starting={starting} />
  </StrictMode>,
);
