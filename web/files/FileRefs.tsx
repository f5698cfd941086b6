// The tray under a message: the files its text refers to, each with its name, size and download;
// opening one loads the records of all and opens the viewer at that file, so the user can move
// between them.

import { useMemo } from "react";
import { useTranslations } from "../core/i18n";
import { AppIcon } from "../kit/icons";
import { openPreview } from "../content/preview";
import { FileThumb, previewItem, type CardFile } from "./FileCard";
import { downloadFile } from "./download";
import { fileInfo, useFileInfo } from "./hooks";
import { formatSize, kindOfFile, linkedNames, trayFiles } from "./model";
import styles from "./files.module.css";

function Tile({ id, fallbackName, onOpen }: { id: string; fallbackName: string; onOpen(): void }) {
  const t = useTranslations("app.files.card");
  const info = useFileInfo(id);
  const file: CardFile = info ?? { id, name: fallbackName, kind: kindOfFile(fallbackName, null) };
  return (
    <div className={styles.tile} data-tray-file={id}>
      <button type="button" className={styles.tileMain} onClick={onOpen} aria-label={t("open", { name: file.name })}>
        <FileThumb file={file} className={styles.tileThumb} />
        <span className={styles.cardText}>
          <span className={styles.cardName}>{file.name}</span>
          <span className={styles.cardMeta}>{formatSize(file.size) || "\u00a0"}</span>
        </span>
      </button>
      <button type="button" className={styles.iconAction} aria-label={t("download", { name: file.name })} title={t("downloadShort")} onClick={() => void downloadFile(file).catch(() => {})}>
        <AppIcon name="download" size={16} />
      </button>
    </div>
  );
}

export function FileRefs({ text }: { text: string }) {
  const t = useTranslations("app.files.tray");
  const ids = useMemo(() => trayFiles(text), [text]);
  const names = useMemo(() => linkedNames(text), [text]);
  if (ids.length === 0) return null;
  const open = async (index: number) => {
    const records = await Promise.all(ids.map((id) => fileInfo(id)));
    const items = ids.map((id, i) => {
      const r = records[i];
      return r ? previewItem(r) : { id, name: names.get(id) ?? id };
    });
    openPreview({ items, index });
  };
  return (
    <div className={styles.tray} role="group" aria-label={t("label", { count: ids.length })} data-file-tray="">
      {ids.map((id, i) => (
        <Tile key={id} id={id} fallbackName={names.get(id) ?? t("file")} onOpen={() => void open(i)} />
      ))}
    </div>
  );
}

export default FileRefs;
