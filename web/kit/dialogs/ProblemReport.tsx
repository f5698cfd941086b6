// "Report a problem": the user's note, an optional screenshot, and what is sent besides. A send
// that fails offers a retry, a mail and the details to copy.

import { useEffect, useId, useRef, useState, type ClipboardEvent, type DragEvent, type MouseEvent } from "react";
import { errorMessage } from "../../core/client/errors";
import { CRASH_NOTE_MAX, crashEnv } from "../../core/crash/report";
import { openMailLink, sendCrashReport } from "../../core/crash/send";
import { currentHostOrNull } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../Button";
import buttons from "../Button.module.css";
import { copyText } from "../clipboard";
import { TextArea } from "../controls";
import { cx } from "../cx";
import { CLOSE_MS, Modal } from "../Modal";
import { Notice } from "../states";
import { buildProblemReport, problemDetailsText, problemMailLink, screenshotProblem, type ProblemReport as Report } from "./report";
import styles from "./modals.module.css";

export const COPIED_MS = 1_800;

type Phase = "write" | "sending" | "sent" | "failed";

export interface ProblemReportProps {
  open: boolean;
  onClose: () => void;
  /** The cloud instance's state when known. */
  instanceStatus?: string | null;
  send?: (report: Report) => Promise<void>;
}

function envSource() {
  return {
    host: currentHostOrNull(),
    userAgent: navigator.userAgent,
    language: navigator.language || null,
    online: navigator.onLine,
    path: location.pathname,
  };
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((ok, fail) => {
    const reader = new FileReader();
    reader.onload = () => ok(String(reader.result));
    reader.onerror = () => fail(reader.error);
    reader.readAsDataURL(file);
  });
}

export function ProblemReportDialog({ open, onClose, instanceStatus = null, send = sendCrashReport }: ProblemReportProps) {
  const t = useTranslations("app.modals.report");
  const kit = useTranslations("app.kit");
  const [note, setNote] = useState("");
  const [shot, setShot] = useState<{ url: string; name: string } | null>(null);
  const [shotError, setShotError] = useState(false);
  const [phase, setPhase] = useState<Phase>("write");
  const [failure, setFailure] = useState("");
  const [copied, setCopied] = useState(false);
  const [dragging, setDragging] = useState(false);
  // Built at the first send and kept, so a retry sends the same report id.
  const [report, setReport] = useState<Report | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const noteId = useId();
  const env = crashEnv(envSource());

  // A sent report's form starts afresh once the dialog has finished closing.
  useEffect(() => {
    if (open || phase !== "sent") return;
    const timer = setTimeout(() => {
      setNote("");
      setShot(null);
      setReport(null);
      setPhase("write");
    }, CLOSE_MS);
    return () => clearTimeout(timer);
  }, [open, phase]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const takeFile = async (file: File | null | undefined) => {
    if (!file) return;
    const problem = screenshotProblem(file);
    if (problem === "type") return;
    setShotError(problem === "size");
    if (problem) return;
    setShot({ url: await readAsDataUrl(file), name: file.name });
  };

  const theReport = (): Report => {
    const built = report ?? buildProblemReport({ ...envSource(), note, instanceStatus, screenshot: shot?.url });
    if (!report) setReport(built);
    return built;
  };

  const onSend = () => {
    const built = theReport();
    setPhase("sending");
    send(built).then(
      () => setPhase("sent"),
      (err: unknown) => {
        setFailure(navigator.onLine ? errorMessage(err) : t("offline"));
        setPhase("failed");
      },
    );
  };

  const onEmail = (e: MouseEvent<HTMLAnchorElement>) => {
    if (openMailLink(e.currentTarget.href)) e.preventDefault();
  };

  const editing = phase === "write" || phase === "sending";
  const count = Array.from(note).length;

  const footer =
    phase === "sent" ? (
      <Button variant="primary" onClick={onClose}>
        {t("done")}
      </Button>
    ) : phase === "failed" ? (
      <>
        <Button variant="plain" onClick={() => void copyText(problemDetailsText(theReport())).then((ok) => ok && setCopied(true))}>
          {t(copied ? "copied" : "copy")}
        </Button>
        <a className={cx(buttons.button, buttons.quiet)} href={problemMailLink(theReport())} onClick={onEmail}>
          {t("email")}
        </a>
        <Button variant="primary" onClick={onSend}>
          {kit("tryAgain")}
        </Button>
      </>
    ) : (
      <>
        <Button variant="plain" onClick={onClose}>
          {kit("cancel")}
        </Button>
        <Button variant="primary" disabled={phase === "sending" || count > CRASH_NOTE_MAX} onClick={onSend}>
          {t(phase === "sending" ? "sending" : "send")}
        </Button>
      </>
    );

  return (
    <Modal open={open} onClose={onClose} title={t("title")} footer={footer} size="md">
      {phase === "sent" ? (
        <Notice tone="success">{t("sent")}</Notice>
      ) : (
        <div
          className={styles.form}
          onPaste={(e: ClipboardEvent) => {
            const file = [...e.clipboardData.files].find((f) => f.type.startsWith("image/"));
            if (file && editing) {
              e.preventDefault();
              void takeFile(file);
            }
          }}
        >
          {phase === "failed" && <Notice tone="danger">{failure}</Notice>}
          <div className={styles.field}>
            <div className={styles.labelRow}>
              <label htmlFor={noteId} className={styles.label}>
                {t("noteLabel")}
              </label>
              <span className={cx(styles.counter, count > CRASH_NOTE_MAX && styles.over)} aria-live="polite">
                {t("counter", { n: count, max: CRASH_NOTE_MAX })}
              </span>
            </div>
            <TextArea
              id={noteId}
              value={note}
              rows={5}
              readOnly={!editing}
              aria-invalid={count > CRASH_NOTE_MAX || undefined}
              placeholder={t("notePlaceholder")}
              onChange={(e) => setNote(e.target.value)}
            />
          </div>
          {shot ? (
            <div className={styles.shot}>
              <img src={shot.url} alt={t("screenshotAlt")} className={styles.shotImage} />
              <span className={styles.shotName}>{shot.name}</span>
              {editing && (
                <Button size="sm" variant="quiet" onClick={() => setShot(null)}>
                  {t("removeScreenshot")}
                </Button>
              )}
            </div>
          ) : (
            editing && (
              <div
                className={cx(styles.drop, dragging && styles.dragging)}
                onDragOver={(e: DragEvent) => {
                  e.preventDefault();
                  setDragging(true);
                }}
                onDragLeave={() => setDragging(false)}
                onDrop={(e: DragEvent) => {
                  e.preventDefault();
                  setDragging(false);
                  void takeFile(e.dataTransfer.files[0]);
                }}
              >
                <Button size="sm" variant="plain" onClick={() => fileInput.current?.click()}>
                  {t("addScreenshot")}
                </Button>
                <span className={styles.dropHint}>{t("screenshotHint")}</span>
                <input
                  ref={fileInput}
                  type="file"
                  accept="image/png,image/jpeg"
                  hidden
                  onChange={(e) => {
                    void takeFile(e.target.files?.[0]);
                    e.target.value = "";
                  }}
                />
              </div>
            )
          )}
          {shotError && (
            <p className={styles.error} role="alert">
              {t("tooLarge")}
            </p>
          )}
          <div className={styles.sentList}>
            <span className={styles.label}>{t("whatIsSentLabel")}</span>
            <p className={styles.small}>{t("whatIsSent", { version: env.appVersion, browser: env.device, os: env.osVersion, page: env.screen })}</p>
          </div>
        </div>
      )}
    </Modal>
  );
}
