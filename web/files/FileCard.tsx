// A platform file as a card (or a compact chip): its picture or kind icon, name, kind and size.
// Clicking opens the viewer; download and public links sit beside it; a short code file in a chat
// offers "Show code", opening under the card.

import { Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../core/i18n";
import type { FileKind } from "../core/files";
import { AppIcon, type AppIconName } from "../kit/icons";
import { cx } from "../kit";
import { InlineCodeLazy, InlineReaderLazy, PaperCardLazy, openPreview, showsCode, type PreviewItem } from "../content/preview";
import { downloadFile } from "./download";
import { onFilePage } from "./file-page";
import { useFileInfo, useFileUrl, useKindLabel, useNearView } from "./hooks";
import { formatSize, kindOfFile } from "./model";
import { LinksDialog } from "./LinksDialog";
import styles from "./files.module.css";

/** Kinds whose cards show a picture. */
const PICTURED: ReadonlySet<FileKind> = new Set(["image", "video", "pdf", "presentation", "document"]);
/** A PDF this large is not read inside the chat. */
export const INLINE_PDF_MAX = 40_000_000;

const ICONS: Record<FileKind, AppIconName> = {
  image: "image",
  pdf: "file-text",
  document: "file-text",
  spreadsheet: "table",
  presentation: "slides",
  audio: "music",
  video: "film",
  archive: "archive",
  model3d: "cube",
  text: "file-text",
  code: "code",
  data: "database",
  font: "font",
  other: "file",
};

export interface CardFile {
  id: string;
  name: string;
  kind: FileKind;
  mime?: string | null;
  size?: number | null;
  sessionId?: string | null;
}

/** A file's picture (its thumbnail once near the view) or its kind's icon. */
export function FileThumb({ file, className, large = false }: { file: CardFile; className?: string; large?: boolean }) {
  const box = useRef<HTMLSpanElement>(null);
  const near = useNearView(box);
  const pictured = PICTURED.has(file.kind);
  const picture = useFileUrl(pictured ? file.id : null, { thumb: true, allowFull: file.kind === "image", enabled: near });
  return (
    <span ref={box} className={cx(styles.thumb, large && styles.thumbLarge, className)} data-kind={file.kind} data-thumb={picture.status}>
      {picture.url ? <img src={picture.url} alt="" draggable={false} decoding="async" /> : <AppIcon name={ICONS[file.kind]} size={large ? 32 : 20} />}
    </span>
  );
}

export const previewItem = (f: CardFile): PreviewItem => ({ id: f.id, name: f.name, mime: f.mime ?? null, size: f.size ?? null, kind: f.kind, sessionId: f.sessionId ?? null });

export interface FileCardProps {
  file: CardFile;
  /** A chip: one line, no actions beside it. */
  compact?: boolean;
  /** In a chat: PDFs and code files may open under the card. */
  inChat?: boolean;
  /** Opens the file; the viewer on this file alone when absent. */
  onOpen?(): void;
  /** Extra text under the name (the chat it came from). */
  detail?: ReactNode;
  /** The figures a reply mentions of this PDF: a paper's card shows under it. */
  mentions?: string[];
}

export function FileCard({ file, compact = false, inChat = false, onOpen, detail, mentions }: FileCardProps) {
  const t = useTranslations("app.files.card");
  const kindLabel = useKindLabel();
  const [links, setLinks] = useState(false);
  const [below, setBelow] = useState<"code" | "reader" | null>(null);
  const [readFrom, setReadFrom] = useState<number | null>(null);
  const open = () => {
    if (onOpen) onOpen();
    else if (!openPreview({ items: [previewItem(file)] })) void downloadFile(file).catch(() => {});
  };
  const meta = [kindLabel(file.kind), formatSize(file.size)].filter(Boolean).join(" · ");
  const code = inChat && showsCode(file.name, file.size ?? null);
  const pdfHere = inChat && file.kind === "pdf" && (file.size ?? 0) <= INLINE_PDF_MAX;
  const reading = below === "reader";
  // A citation of a page of this PDF opens it there (the reader under the card takes it while open).
  useEffect(() => (pdfHere && !reading ? onFilePage(file.id, (page) => openPreview({ items: [{ ...previewItem(file), page }] })) : undefined), [pdfHere, reading, file]);
  if (compact) {
    return (
      <button type="button" className={styles.chip} onClick={open} title={t("open", { name: file.name })} data-file-card={file.id}>
        <FileThumb file={file} className={styles.chipThumb} />
        <span className={styles.chipName}>{file.name}</span>
      </button>
    );
  }
  return (
    <div className={styles.cardWrap} data-reading={reading || undefined}>
      <div className={styles.card} data-file-card={file.id}>
        <button type="button" className={styles.cardMain} onClick={open} aria-label={t("open", { name: file.name })}>
          <FileThumb file={file} />
          <span className={styles.cardText}>
            <span className={styles.cardName}>{file.name}</span>
            <span className={styles.cardMeta}>{meta}</span>
            {detail ? <span className={styles.cardMeta}>{detail}</span> : null}
          </span>
        </button>
        <span className={styles.cardActions}>
          {pdfHere ? (
            <button type="button" className={styles.textAction} aria-expanded={reading} onClick={() => setBelow(reading ? null : "reader")} data-read-here="">
              {reading ? t("hideReader") : t("readHere")}
            </button>
          ) : null}
          {code ? (
            <button type="button" className={styles.textAction} aria-expanded={below === "code"} onClick={() => setBelow(below === "code" ? null : "code")}>
              {below === "code" ? t("hideCode") : t("showCode")}
            </button>
          ) : null}
          <button type="button" className={styles.iconAction} aria-label={t("links", { name: file.name })} title={t("linksShort")} onClick={() => setLinks(true)}>
            <AppIcon name="globe" size={16} />
          </button>
          <button type="button" className={styles.iconAction} aria-label={t("download", { name: file.name })} title={t("downloadShort")} onClick={() => void downloadFile(file).catch(() => {})}>
            <AppIcon name="download" size={16} />
          </button>
        </span>
      </div>
      {below === "code" ? (
        <Suspense fallback={null}>
          <InlineCodeLazy id={file.id} name={file.name} />
        </Suspense>
      ) : null}
      {pdfHere && mentions && !reading ? (
        <Suspense fallback={null}>
          <PaperCardLazy
            item={previewItem(file)}
            mentions={mentions}
            onRead={(page) => {
              setReadFrom(page);
              setBelow("reader");
            }}
          />
        </Suspense>
      ) : null}
      {reading ? (
        <Suspense fallback={null}>
          <InlineReaderLazy item={previewItem(file)} onOpenFull={(page) => openPreview({ items: [{ ...previewItem(file), page }] })} onClose={() => setBelow(null)} startPage={readFrom} />
        </Suspense>
      ) : null}
      {links ? <LinksDialog file={file} onClose={() => setLinks(false)} /> : null}
    </div>
  );
}

/** The card of a file a reply links, filled in from its record once read. */
export function LinkedFileCard({ id, name, mentions }: { id: string; name: string; mentions?: string[] }) {
  const info = useFileInfo(id);
  return <FileCard file={info ?? { id, name, kind: kindOfFile(name, null) }} inChat mentions={mentions} />;
}
