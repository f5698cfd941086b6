// Where crash reports go by default: the service's feedback method, through the platform client.

import { hasDesktopBridge, invoke } from "../bridge";
import { currentHostOrNull } from "../host/current";
import type { CrashReport } from "./report";

/** Sends a report as the signed-in (or signed-out) user; refuses before the app has a host. */
export async function sendCrashReport(report: CrashReport): Promise<void> {
  if (!currentHostOrNull()) throw new Error("the app has not started yet");
  const { getAmbrel } = await import("../client/ambrel");
  const { client } = await getAmbrel();
  report.payload.env.signedIn = client.signedIn;
  await client.sendFeedback(report.id, report.payload as unknown as Record<string, unknown>);
}

/**
 * Opens the report's mail link outside the app: through the host when a desktop host is
 * installed, through the bridge before the host exists, else the browser follows the link.
 * Answers whether it took the click.
 */
export function openMailLink(url: string): boolean {
  const follow = () => {
    window.location.href = url;
  };
  const host = currentHostOrNull();
  if (host && host.platform !== "web") {
    host.openExternal(url).catch(follow);
    return true;
  }
  if (!host && hasDesktopBridge()) {
    invoke("open_external", { url }).catch(follow);
    return true;
  }
  return false;
}
