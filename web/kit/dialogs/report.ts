// The problem report a user sends from "Report a problem": built like a crash report, with the
// user's own note, an optional screenshot and the instance's state; and the text that "Copy
// details" and "Email instead" carry.

import { buildCrashReport, crashEnv, redactSecrets, supportMailLink, type CrashEnv, type CrashReport, type EnvSource } from "../../core/crash/report";

/** The largest screenshot sent with a report. */
export const SCREENSHOT_MAX_BYTES = 5 * 1024 * 1024;
export const SCREENSHOT_TYPES = ["image/png", "image/jpeg"];

export type ProblemReport = CrashReport & { payload: CrashReport["payload"] & { screenshot?: string } };

export interface ProblemSource extends EnvSource {
  note: string;
  instanceStatus?: string | null;
  screenshot?: string | null;
}

export function buildProblemReport({ note, instanceStatus, screenshot, ...env }: ProblemSource, now?: Date, id?: string): ProblemReport {
  const built: ProblemReport = buildCrashReport(note.trim(), { ...crashEnv(env), instanceStatus: instanceStatus ?? null }, now, id);
  if (screenshot) built.payload.screenshot = screenshot;
  return built;
}

/** One fact a line: what "Copy details" copies and "Email instead" mails. */
export function problemDetailsText({ id, payload }: ProblemReport): string {
  const env: CrashEnv = payload.env;
  const rows = [
    payload.note || "(no description)",
    "",
    "— Details —",
    `App: Quarn AI ${env.appVersion} (${env.shell})`,
    `Browser: ${env.device} · ${env.osVersion}`,
    ...(env.locale ? [`Language: ${env.locale}`] : []),
    `Online: ${env.online ? "yes" : "no"}`,
    `Page: ${env.screen}`,
    ...(env.instanceStatus ? [`Quarn: ${env.instanceStatus}`] : []),
    `Time: ${payload.at}`,
    `Report: ${id}`,
  ];
  return redactSecrets(rows.join("\n"));
}

export function problemMailLink(report: ProblemReport): string {
  return supportMailLink("Quarn AI problem report", problemDetailsText(report));
}

/** Why a picked, pasted or dropped file cannot be the screenshot; null when it can. */
export function screenshotProblem(file: { type: string; size: number }): "type" | "size" | null {
  if (!SCREENSHOT_TYPES.includes(file.type)) return "type";
  return file.size > SCREENSHOT_MAX_BYTES ? "size" : null;
}
