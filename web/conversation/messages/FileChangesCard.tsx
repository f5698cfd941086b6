// The files a turn changed: counts, the list with a diff on demand, and Undo / Redo with the
// service's conflict cascade.

import { lazy, memo, Suspense, useState } from "react";
import { useTranslations } from "../../core/i18n";
import type { ChangeRecord } from "../../core/client";
import { Button, confirmDialog, cx } from "../../kit";
import { useRowServices } from "./context";
import { undoOutcome, type Ask } from "./undo";
import type { T } from "./steps";
import styles from "./messages.module.css";

const FILES_MAX = 200;

// The diff engine and its view load with the first diff opened.
const DiffView = lazy(() => import("../../content/diff").then((m) => ({ default: m.DiffView })));

interface FileEntry {
  path: string;
  status: "added" | "modified" | "deleted";
  added: number;
  removed: number;
}

function fileOf(v: unknown): FileEntry | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.path !== "string") return null;
  const status = o.status === "added" || o.status === "deleted" ? o.status : "modified";
  const n = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  return { path: o.path, status, added: n(o.added), removed: n(o.removed) };
}

type Diff = { state: "loading" } | { state: "failed" } | { state: "binary" } | { state: "empty" } | { state: "text"; text: string; long: boolean };
const DIFF_MAX = 200_000;

function FileRow({ chat, change, file }: { chat: string; change: string; file: FileEntry }) {
  const t = useTranslations("app.messages") as T;
  const services = useRowServices();
  const [diff, setDiff] = useState<Diff | null>(null);
  const toggle = () => {
    if (diff) return setDiff(null);
    setDiff({ state: "loading" });
    services?.changeDiff(chat, change, file.path).then(
      (answer) => {
        const a = (answer ?? {}) as { binary?: boolean; diff?: unknown };
        const text = typeof a.diff === "string" ? a.diff : "";
        setDiff(a.binary ? { state: "binary" } : text.trim() === "" ? { state: "empty" } : { state: "text", text: text.slice(0, DIFF_MAX), long: text.length > DIFF_MAX });
      },
      () => setDiff({ state: "failed" }),
    );
  };
  return (
    <li>
      <button type="button" className={styles.fileRow} aria-expanded={diff !== null} onClick={toggle}>
        <span className={styles.fileStatus} data-status={file.status}>
          {t(`file.${file.status}`)}
        </span>
        <span className={styles.filePath}>{file.path}</span>
        <span className={styles.plus}>+{file.added}</span>
        <span className={styles.minus}>−{file.removed}</span>
      </button>
      {diff?.state === "loading" && <div className={styles.muted}>{t("file.loading")}</div>}
      {diff?.state === "failed" && <div className={styles.muted}>{t("file.failed")}</div>}
      {diff?.state === "binary" && <div className={styles.muted}>{t("file.binary")}</div>}
      {diff?.state === "empty" && <div className={styles.muted}>{t("file.noText")}</div>}
      {diff?.state === "text" && (
        <>
          <Suspense fallback={<div className={styles.muted}>{t("file.loading")}</div>}>
            <DiffView text={diff.text} fileRows={false} />
          </Suspense>
          {diff.long && <div className={styles.muted}>{t("file.tooLong")}</div>}
        </>
      )}
    </li>
  );
}

export interface FileChangesCardProps {
  change: ChangeRecord;
  /** Reads the chat's changes again (after an undo, or when one is too old). */
  onReload(): void;
  /** Stands in for the confirm dialog (tests). */
  ask?: Ask;
}

export const FileChangesCard = memo(function FileChangesCard({ change, onReload, ask = confirmDialog }: FileChangesCardProps) {
  const t = useTranslations("app.messages") as T;
  const services = useRowServices();
  const [open, setOpen] = useState(false);
  const [working, setWorking] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const files = change.files.map(fileOf).filter((f): f is FileEntry => f !== null);
  const added = files.reduce((n, f) => n + f.added, 0);
  const removed = files.reduce((n, f) => n + f.removed, 0);
  const undone = change.state === "undone";
  const blocked = services?.busy === true || !change.undoable;
  const chat = services?.chatId ?? null;

  const run = async () => {
    if (!services || !chat) return;
    setWorking(true);
    setMessage(null);
    const out = await undoOutcome(services, chat, change.id, undone, ask, t);
    setWorking(false);
    if (out.kind === "done") onReload();
    if (out.kind === "error") {
      setMessage(out.text);
      if (out.reload) onReload();
    }
  };

  return (
    <section className={cx(styles.changes, undone && styles.undone)} data-testid="file-changes">
      <div className={styles.changesHead}>
        <button type="button" className={styles.changesToggle} aria-expanded={open} onClick={() => setOpen(!open)}>
          <span className={styles.changesCount}>{t("filesChanged", { count: files.length })}</span>
          <span className={styles.plus}>+{added}</span>
          <span className={styles.minus}>−{removed}</span>
        </button>
        {undone && <span className={styles.badge} data-tone="muted">{t("undo.undone")}</span>}
        <span className={styles.spacer} />
        <Button size="sm" variant="quiet" disabled={blocked || working} title={blocked ? t("undo.wait") : undefined} onClick={() => void run()}>
          {undone ? t("undo.redo") : t("undo.undo")}
        </Button>
      </div>
      {message && (
        <div className={styles.changesMessage} role="status" data-testid="undo-message">
          {message}
        </div>
      )}
      {open && chat && (
        <ul className={styles.fileList}>
          {files.slice(0, FILES_MAX).map((f) => (
            <FileRow key={f.path} chat={chat} change={change.id} file={f} />
          ))}
          {files.length > FILES_MAX && <li className={styles.muted}>{t("file.first200")}</li>}
        </ul>
      )}
    </section>
  );
});
