// The drop zone around a conversation: it reacts only to drags that carry files, counts enters
// and leaves so that nested elements do not make it flicker, and hands dropped files (folders
// skipped) to `onFiles`. The overlay also goes on any drag end or drop in the window.

import { useEffect, useRef, useState, type DragEvent, type HTMLAttributes, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { AppIcon } from "../../kit/icons/app";
import { cx } from "../../kit/cx";
import styles from "./composer.module.css";

const carriesFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes("Files");

/** The dropped files, without folders (which arrive as entries that are directories). */
export function droppedFiles(data: DataTransfer | null): File[] {
  if (!data) return [];
  const items = [...(data.items ?? [])];
  if (items.length > 0) {
    return items.flatMap((item) => {
      if (item.kind !== "file") return [];
      const entry = typeof item.webkitGetAsEntry === "function" ? item.webkitGetAsEntry() : null;
      if (entry?.isDirectory) return [];
      const file = item.getAsFile();
      return file ? [file] : [];
    });
  }
  return [...(data.files ?? [])];
}

type DropZoneProps = Omit<HTMLAttributes<HTMLDivElement>, "onDrop" | "onDragEnter" | "onDragOver" | "onDragLeave"> & {
  onFiles: (files: File[]) => void;
  disabled?: boolean;
  children: ReactNode;
};

/** A block that takes dropped files; other attributes (data-*, role) go to its element. */
export function DropZone({ onFiles, disabled, className, children, ...rest }: DropZoneProps) {
  const t = useTranslations("app.lib.chatUi.attach");
  const [over, setOver] = useState(false);
  const depth = useRef(0);

  useEffect(() => {
    const hide = () => {
      depth.current = 0;
      setOver(false);
    };
    window.addEventListener("dragend", hide);
    window.addEventListener("drop", hide);
    return () => {
      window.removeEventListener("dragend", hide);
      window.removeEventListener("drop", hide);
    };
  }, []);

  return (
    <div
      {...rest}
      className={cx(styles.dropZone, className)}
      onDragEnter={(e) => {
        if (disabled || !carriesFiles(e)) return;
        e.preventDefault();
        depth.current += 1;
        setOver(true);
      }}
      onDragOver={(e) => {
        if (disabled || !carriesFiles(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "copy";
      }}
      onDragLeave={(e) => {
        if (disabled || !carriesFiles(e)) return;
        depth.current = Math.max(0, depth.current - 1);
        if (depth.current === 0) setOver(false);
      }}
      onDrop={(e) => {
        if (disabled || !carriesFiles(e)) return;
        e.preventDefault();
        depth.current = 0;
        setOver(false);
        const files = droppedFiles(e.dataTransfer);
        if (files.length) onFiles(files);
      }}
    >
      {children}
      {over && (
        <div className={styles.dropOverlay} data-drop-overlay="">
          <div className={styles.dropCard}>
            <span className={styles.dropIcon}>
              <AppIcon name="upload" size={24} />
            </span>
            <p className={styles.dropTitle}>{t("dropTitle")}</p>
            <p className={styles.dropBody}>{t("dropBody")}</p>
          </div>
        </div>
      )}
    </div>
  );
}
