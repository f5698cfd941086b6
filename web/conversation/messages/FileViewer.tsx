// An attached file opened from its row: an image shows whole, any other file offers its download.
// It stands in the rows' file slot until the files area's preview takes that place.

import { useEffect, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { fileKind } from "../../core/files";
import { formatBytes } from "../../core/format";
import { Button, Modal, saveBlob } from "../../kit";
import type { RowAttachment } from "../chat-model";
import type { T } from "./steps";
import styles from "./messages.module.css";

export interface FileViewerProps {
  file: RowAttachment | null;
  /** The file's bytes (a download when asked). */
  fetchFile(id: string, options?: { download?: boolean }): Promise<Response>;
  onClose(): void;
}

type Shown = { state: "loading" } | { state: "image"; url: string } | { state: "failed" };

async function blobOf(res: Response): Promise<Blob> {
  if (!res.ok) throw new Error(String(res.status));
  return res.blob();
}

export function FileViewer({ file, fetchFile, onClose }: FileViewerProps) {
  const t = useTranslations("app.messages") as T;
  const image = file !== null && fileKind(file.name, file.mime) === "image";
  const [shown, setShown] = useState<{ id: string; value: Shown } | null>(null);
  const [saving, setSaving] = useState(false);
  const id = file?.id ?? null;
  useEffect(() => {
    if (!id || !image) return;
    let live = true;
    let made: string | null = null;
    fetchFile(id)
      .then(blobOf)
      .then(
        (blob) => {
          if (!live) return;
          made = URL.createObjectURL(blob);
          setShown({ id, value: { state: "image", url: made } });
        },
        () => live && setShown({ id, value: { state: "failed" } }),
      );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [id, image, fetchFile]);
  const view: Shown = shown?.id === id ? shown.value : { state: "loading" };
  const download = async () => {
    if (!file) return;
    setSaving(true);
    try {
      await saveBlob(file.name, await blobOf(await fetchFile(file.id, { download: true })));
    } catch {
      setShown({ id: file.id, value: { state: "failed" } });
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal
      open={file !== null}
      onClose={onClose}
      title={file?.name}
      size="lg"
      footer={
        <Button variant={image ? "quiet" : "primary"} onClick={() => void download()} disabled={saving} data-download="">
          {t("viewer.download")}
        </Button>
      }
    >
      <div className={styles.viewer} data-file-viewer={file?.id ?? ""}>
        {image && view.state === "image" && <img className={styles.viewerImage} src={view.url} alt={file?.name ?? ""} />}
        {image && view.state === "loading" && <p className={styles.muted}>{t("viewer.loading")}</p>}
        {!image && file && <p className={styles.muted}>{typeof file.size === "number" ? formatBytes(file.size) : file.name}</p>}
        {view.state === "failed" && <p role="alert">{t("viewer.failed")}</p>}
      </div>
    </Modal>
  );
}
