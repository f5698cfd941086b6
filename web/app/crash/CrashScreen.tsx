// What a crashed screen (or the whole window) shows: what happened, a retry, and a report.

import { useState, type MouseEvent } from "react";
import { currentHostOrNull } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import buttons from "../../kit/Button.module.css";
import { buildCrashReport, crashEnv, crashMailLink, crashNote, crashReportText, type CrashReport } from "../../core/crash/report";
import { copyText } from "../../kit/clipboard";
import { openMailLink, sendCrashReport } from "../../core/crash/send";
import styles from "./CrashScreen.module.css";

const DEFAULTS = {
  titleScreen: "Something went wrong on this screen",
  titleApp: "Something went wrong",
  bodyScreen: "The rest of Quarn AI still works. Try again, or report it so we can fix it.",
  bodyApp: "Quarn AI hit a problem. Try again, or report it so we can fix it.",
  retry: "Try again",
  reload: "Reload Quarn AI",
  retryFailed: "That didn't fix it. Reloading Quarn AI usually does.",
  report: "Report",
  sending: "Sending…",
  sent: "Thanks. We got the report.",
  sendFailed: "Couldn't send the report. Copy the details or email them to us instead.",
  copy: "Copy details",
  copied: "Copied",
  email: "Email instead",
  details: "Error details",
} as const;
type TextKey = keyof typeof DEFAULTS;

export type CrashVariant = "screen" | "app";

export interface CrashScreenProps {
  variant: CrashVariant;
  error: Error;
  boundary: string;
  componentStack: string | null;
  retryFailed: boolean;
  onRetry: () => void;
  send?: (report: CrashReport) => Promise<void>;
}

type Phase = "idle" | "sending" | "sent" | "failed";

export function CrashScreen({ variant, error, boundary, componentStack, retryFailed, onRetry, send = sendCrashReport }: CrashScreenProps) {
  const t = useTranslations("app.crash");
  // The screen must read even when the catalogue lacks these texts (or is not loaded at all).
  const text = (key: TextKey) => (t.has(key) ? t(key) : DEFAULTS[key]);
  const [phase, setPhase] = useState<Phase>("idle");
  const [copied, setCopied] = useState(false);
  // Built on the first send or copy, then reused.
  const [report, setReport] = useState<CrashReport | null>(null);

  const theReport = (): CrashReport => {
    if (report) return report;
    const built = buildCrashReport(
      crashNote(error, boundary, componentStack),
      crashEnv({
        host: currentHostOrNull(),
        userAgent: navigator.userAgent,
        language: navigator.language || null,
        online: navigator.onLine,
        path: location.pathname,
      }),
    );
    setReport(built);
    return built;
  };

  const onReport = () => {
    setPhase("sending");
    send(theReport()).then(
      () => setPhase("sent"),
      (err: unknown) => {
        console.error("[quarn] crash report not sent", err);
        setPhase("failed");
      },
    );
  };

  const onCopy = () => {
    void copyText(crashReportText(theReport())).then((ok) => {
      if (ok) setCopied(true);
      else console.error("[quarn] crash details not copied");
    });
  };

  const onEmail = (e: MouseEvent<HTMLAnchorElement>) => {
    if (openMailLink(e.currentTarget.href)) e.preventDefault();
  };

  const app = variant === "app";
  return (
    <section className={app ? styles.app : styles.screen} role="alert" data-crash={boundary}>
      <div className={styles.card}>
        <Mascot state="error" size={112} />
        <h1 className={styles.title}>{text(app ? "titleApp" : "titleScreen")}</h1>
        <p className={styles.body}>{retryFailed ? text("retryFailed") : text(app ? "bodyApp" : "bodyScreen")}</p>
        <div className={styles.actions}>
          {retryFailed ? (
            <>
              <button type="button" className={`${buttons.button} ${buttons.primary}`} onClick={() => location.reload()}>
                {text("reload")}
              </button>
              <button type="button" className={`${buttons.button} ${buttons.plain}`} onClick={onRetry}>
                {text("retry")}
              </button>
            </>
          ) : (
            <button type="button" className={`${buttons.button} ${buttons.primary}`} onClick={onRetry}>
              {text("retry")}
            </button>
          )}
          {phase !== "sent" && (
            <button type="button" className={`${buttons.button} ${buttons.quiet}`} onClick={onReport} disabled={phase === "sending"}>
              {text(phase === "sending" ? "sending" : "report")}
            </button>
          )}
        </div>
        {phase === "sent" && (
          <p className={styles.status} role="status">
            {text("sent")}
          </p>
        )}
        {phase === "failed" && (
          <div className={styles.failed}>
            <p className={styles.status} role="status">
              {text("sendFailed")}
            </p>
            <div className={styles.actions}>
              <button type="button" className={`${buttons.button} ${buttons.plain} ${buttons.small}`} onClick={onCopy}>
                {text(copied ? "copied" : "copy")}
              </button>
              <a className={`${buttons.button} ${buttons.quiet} ${buttons.small}`} href={report ? crashMailLink(report) : undefined} onClick={onEmail}>
                {text("email")}
              </a>
            </div>
          </div>
        )}
        <details className={styles.details}>
          <summary>{text("details")}</summary>
          <pre>{error.message}</pre>
        </details>
      </div>
    </section>
  );
}
