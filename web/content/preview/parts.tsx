// Pieces every body shares: the wait with its notes, the fallback with Download, and saving the
// file.

import { useCallback } from "react";
import { isNotFound } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useAppOptional } from "../../core/session/context";
import { Button, LoadingSpinner, saveBlob } from "../../kit";
import type { FallbackReason, PreviewItem } from "./body";
import { usePreviewClient } from "./client";
import type { Loaded } from "./load";
import styles from "./preview.module.css";

/** Saves the platform file through the desktop's save dialog (or the browser's download). */
export function useDownload(item: PreviewItem): (() => Promise<void>) | null {
  const t = useTranslations("app.preview");
  const app = useAppOptional();
  const client = usePreviewClient();
  const id = item.id;
  const run = useCallback(async () => {
    if (!client || !id) return;
    try {
      const res = await client.fetchFile(id, { download: true });
      await saveBlob(item.name, await res.blob());
    } catch {
      app?.toast(t("downloadFailed"), "error");
    }
  }, [client, id, item.name, app, t]);
  return id ? run : null;
}

/** The spinner, and the note once the wait is long or the browser is offline. */
export function LoadState({ loaded, progress }: { loaded?: Pick<Loaded<unknown>, "note" | "retry">; progress?: string | null }) {
  const t = useTranslations("app.preview");
  const note = loaded?.note ?? null;
  return (
    <div className={styles.center} data-preview-loading={note ?? ""}>
      {note !== "offline" && <LoadingSpinner />}
      {progress && <p className={styles.note}>{progress}</p>}
      {note && (
        <p className={styles.note} role="status">
          {t(`loading.${note}`)}
        </p>
      )}
      {note === "slow" && loaded && (
        <Button size="sm" onClick={loaded.retry}>
          {t("loading.tryAgain")}
        </Button>
      )}
    </div>
  );
}

export function Fallback({ item, reason }: { item: PreviewItem; reason: FallbackReason }) {
  const t = useTranslations("app.preview");
  const download = useDownload(item);
  return (
    <div className={styles.center} data-preview-fallback={reason}>
      <p className={styles.fallbackText}>{t(`fallback.${reason}`)}</p>
      {download && reason !== "deleted" && (
        <Button variant="primary" onClick={() => void download()}>
          {t("download")}
        </Button>
      )}
    </div>
  );
}

/** What a failed load shows: "File deleted" for a file that is gone, else that it couldn't be shown. */
export function Failed({ item, error }: { item: PreviewItem; error: unknown }) {
  return <Fallback item={item} reason={isNotFound(error) ? "deleted" : "failed"} />;
}
