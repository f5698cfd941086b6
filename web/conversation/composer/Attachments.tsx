// Attachment chips (preview, progress, failure with "Try again", content warning), the prompts
// offered once every file has uploaded, and the notice past twelve images.

import { useTranslations } from "../../core/i18n/provider";
import { formatBytes } from "../../core/format";
import { AppIcon } from "../../kit/icons/app";
import { IconButton } from "../../kit/Button";
import { Chip } from "../../kit/Chip";
import { cx } from "../../kit/cx";
import type { DraftItem } from "./drafts";
import { IMAGE_LIMIT, isImage, shortName, suggestionKeys } from "./files";
import styles from "./composer.module.css";
import { lookupTable } from "../../core/guards";

const MISMATCH_KEY: Record<string, string> = lookupTable({
  text: "mismatchText",
  image: "mismatchImage",
  pdf: "mismatchPdf",
  zip: "mismatchZip",
  ole: "mismatchOle",
  media: "mismatchMedia",
});

function FileChip({ item, onRemove, onRetry }: { item: DraftItem; onRemove: () => void; onRetry: () => void }) {
  const t = useTranslations("app.chat.chip");
  let status: string | null = null;
  if (item.status === "uploading") {
    if (item.progress >= 1) status = t("finishing");
    else if (item.size >= 10_000_000) status = t("uploadingBytes", { sent: formatBytes(item.size * item.progress), total: formatBytes(item.size) });
    else status = t("uploadingPct", { pct: Math.floor(item.progress * 100) });
  } else if (item.status === "error") status = t("failed");
  const errorText = item.error ? ("text" in item.error ? item.error.text : t(item.error.key, { name: shortName(item.name), ...item.error.params })) : null;
  const warning = item.warning ? t(MISMATCH_KEY[item.warning.actual] ?? "mismatchBinary") : null;
  return (
    <li
      className={cx(styles.chip, item.status === "error" && styles.chipError, item.leaving && styles.chipLeaving)}
      data-attachment={item.status}
      data-name={item.name}
      data-progress={item.status === "uploading" ? Math.floor(item.progress * 100) : undefined}
      title={errorText ?? warning ?? item.name}
    >
      {/* Previews are local object URLs and only ever drawn as images, never opened or framed. */}
      {item.thumb ? <img className={styles.thumb} src={item.thumb} alt="" draggable={false} /> : <AppIcon name={isImage(item) ? "image" : "file"} className={cx("size-4", styles.fileIcon)} />}
      <span className={styles.chipText}>
        <span className={styles.chipName}>{shortName(item.name)}</span>
        {status && <span className={styles.chipStatus}>{status}</span>}
        {!status && warning && item.warning && <span className={styles.chipWarn}>{t("mismatch", { ext: item.warning.ext })}</span>}
      </span>
      {item.status === "uploading" && (
        <span className={styles.progress} aria-hidden="true">
          <span className={styles.progressBar} style={{ transform: `scaleX(${item.progress})` }} />
        </span>
      )}
      {item.status === "error" && (
        <button type="button" className={styles.retry} onClick={onRetry} data-retry="">
          {t("retry")}
        </button>
      )}
      <IconButton label={t("remove", { name: shortName(item.name) })} size="sm" className={styles.chipRemove} onClick={onRemove}>
        <AppIcon name="x" size={14} />
      </IconButton>
    </li>
  );
}

export function Attachments({ items, onRemove, onRetry }: { items: readonly DraftItem[]; onRemove: (key: string) => void; onRetry: (key: string) => void }) {
  const t = useTranslations("app.chat.composer");
  if (items.length === 0) return null;
  const images = items.filter((i) => !i.leaving && isImage(i)).length;
  return (
    <>
      <ul className={styles.chips} aria-label={t("label")}>
        {items.map((item) => (
          <FileChip key={item.key} item={item} onRemove={() => onRemove(item.key)} onRetry={() => onRetry(item.key)} />
        ))}
      </ul>
      {images > IMAGE_LIMIT && (
        <p className={styles.notice} role="status" data-image-limit="">
          {t("imageLimit", { count: IMAGE_LIMIT })}
        </p>
      )}
    </>
  );
}

export function Suggestions({ items, onPick }: { items: readonly DraftItem[]; onPick: (prompt: string) => void }) {
  const t = useTranslations("app.lib.chatUi.attach");
  const tc = useTranslations("app.chat.composer");
  const list = suggestionKeys(items);
  if (list.length === 0) return null;
  return (
    <div className={styles.suggestions} role="group" aria-label={tc("suggestions")}>
      {list.map((s) => (
        <Chip key={s.label} onClick={() => onPick(t(s.prompt))} data-suggestion={s.label}>
          {t(s.label)}
        </Chip>
      ))}
    </div>
  );
}
