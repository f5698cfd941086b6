// Uploading files into a space: dropped or picked files are checked into a queue, then read and
// sent one after another with the count done; the first failure stops the rest and names the
// file, and what was not sent stays queued for another try.

import { useId, useRef, useState, type DragEvent, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { errorMessage } from "../../core/client/errors";
import { KNOWLEDGE_UPLOAD_TYPES } from "../../core/schemas/constants";
import { ProgressBar } from "../../kit/states";
import { AppIcon } from "../../kit/icons/app";
import { useWork } from "../context";
import { WorkButton, WorkDialog } from "../kit";
import { fileKey, queueFiles, uploadBody, type UploadRefusal } from "./uploads";
import styles from "./spaces.module.css";

const ACCEPT = KNOWLEDGE_UPLOAD_TYPES.map((x) => "." + x).join(",");

/** Files from a drop, or none when the drag carried something else. */
export const droppedFiles = (e: DragEvent): File[] => Array.from(e.dataTransfer?.files ?? []);

export function DropArea({ onFiles, children, label }: { onFiles: (files: File[]) => void; children?: ReactNode; label: string }) {
  const t = useTranslations("app.work.spaces.add");
  const [over, setOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  return (
    <div
      className={styles.drop}
      data-over={over || undefined}
      data-drop=""
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes("Files")) return;
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        const files = droppedFiles(e);
        if (files.length) onFiles(files);
      }}
    >
      <AppIcon name="upload" size={20} />
      <span>{label}</span>
      {children}
      <WorkButton size="sm" onClick={() => input.current?.click()}>
        {t("chooseFiles")}
      </WorkButton>
      <input
        ref={input}
        type="file"
        multiple
        accept={ACCEPT}
        hidden
        data-file-picker=""
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (files.length) onFiles(files);
        }}
      />
    </div>
  );
}

/** The upload queue of a space page: files dropped anywhere on it and in the dialog join one queue. */
export function useUploadQueue() {
  const [queue, setQueue] = useState<File[]>([]);
  const [refused, setRefused] = useState<UploadRefusal[]>([]);
  const add = (files: File[]) => {
    const next = queueFiles(queue, files);
    setQueue(next.queue);
    setRefused(next.refused);
  };
  return { queue, setQueue, refused, setRefused, add };
}
export type UploadQueue = ReturnType<typeof useUploadQueue>;

export function UploadDialog({ open, onClose, spaceId, uploads, onUploaded }: { open: boolean; onClose: () => void; spaceId: string; uploads: UploadQueue; onUploaded: () => void }) {
  const t = useTranslations("app.work.spaces.add");
  const { client, toast } = useWork();
  const ids = useId();
  const { queue, setQueue, refused, setRefused } = uploads;
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const add = (files: File[]) => {
    uploads.add(files);
    setFailure(null);
  };

  const upload = async () => {
    const files = [...queue];
    if (files.length === 0 || progress) return;
    setFailure(null);
    setRefused([]);
    let done = 0;
    setProgress({ done, total: files.length });
    for (const file of files) {
      try {
        // Read just before sending, so only one file's bytes are held at a time.
        await client.work.uploadFile(spaceId, await uploadBody(file));
      } catch (err) {
        setFailure(t("partial", { name: file.name, error: errorMessage(err), done, total: files.length }));
        setProgress(null);
        onUploaded();
        return;
      }
      done++;
      setQueue((q) => q.filter((f) => fileKey(f) !== fileKey(file)));
      setProgress({ done, total: files.length });
    }
    setProgress(null);
    toast(files.length === 1 ? t("uploadedOne", { name: files[0]!.name }) : t("uploadedMany", { count: files.length }), "success");
    onUploaded();
    onClose();
  };

  const close = () => {
    if (!progress) onClose();
  };

  return (
    <WorkDialog
      open={open}
      onClose={close}
      title={t("uploadFiles")}
      sub={t("filesHelp")}
      footer={
        <WorkButton kind="primary" icon="upload" busy={progress !== null} disabled={queue.length === 0} onClick={() => void upload()}>
          {t("upload")}
        </WorkButton>
      }
    >
      <div className={styles.form} data-upload-dialog="">
        <DropArea onFiles={add} label={t("dropWell")} />
        {refused.length > 0 && (
          <ul className={styles.rejects} data-refused="">
            {refused.map((r, i) => (
              <li key={i}>{r.kind === "count" ? t("rejectCount") : r.kind === "type" ? t("rejectType", { name: r.name }) : r.kind === "empty" ? t("rejectEmpty", { name: r.name }) : t("tooBig", { name: r.name })}</li>
            ))}
          </ul>
        )}
        {queue.length > 0 && (
          <>
            <span className={styles.fieldLabel} id={`${ids}-files`}>
              {t("uploadCount", { count: queue.length })}
            </span>
            <ul className={styles.list} aria-labelledby={`${ids}-files`}>
              {queue.map((f) => (
                <li key={fileKey(f)} className={styles.item} data-queued={f.name}>
                  <AppIcon name="file-text" size={16} />
                  <span className={styles.rowMain}>{f.name}</span>
                  <WorkButton size="sm" kind="ghost" icon="x" disabled={progress !== null} onClick={() => setQueue((q) => q.filter((x) => fileKey(x) !== fileKey(f)))}>
                    <span className="visually-hidden">{t("removeFile", { name: f.name })}</span>
                  </WorkButton>
                </li>
              ))}
            </ul>
          </>
        )}
        {progress && (
          <div role="status" data-upload-progress={`${progress.done}/${progress.total}`}>
            <ProgressBar value={progress.total ? progress.done / progress.total : 0} label={t("uploading", { done: progress.done, total: progress.total })} />
            <span className={styles.muted}>{t("uploading", { done: progress.done, total: progress.total })}</span>
          </div>
        )}
        {failure && (
          <p className={styles.error} role="alert" data-upload-failed="">
            {failure}
          </p>
        )}
      </div>
    </WorkDialog>
  );
}
