// The full-window viewer of one or more files: a bar with the name, the counter, "Open chat",
// Download and Close, the body the file's kind and size choose, and moving between files with
// the side buttons, the arrow keys or a swipe.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent } from "react";
import { useTranslations } from "../../core/i18n";
import { IconButton, Button, cx, useEscape } from "../../kit";
import { prefersReducedMotion } from "../../kit/motion";
import { AppIcon } from "../../kit/icons/app";
import { XIcon } from "../../kit/glyphs";
import { previewBody, type PreviewItem } from "./body";
import { usePreviewClient, type PreviewClient } from "./client";
import { useLoad } from "./load";
import { withRetries } from "./source";
import { arrowStep, swipeHeld, swipeStep } from "./swipe";
import { Failed, Fallback, LoadState, useDownload } from "./parts";
import { TextBody, MarkdownBody, HtmlBody } from "./TextBody";
import { ImageBody } from "./ImageBody";
import { MediaBody } from "./MediaBody";
import { ArchiveBody } from "./ArchiveBody";
import { PdfBody } from "./PdfBody";
import { EpubBody } from "./EpubBody";
import styles from "./preview.module.css";

export const FADE_MS = 180;

export interface FilePreviewProps {
  items: PreviewItem[];
  index?: number;
  onClose(): void;
  /** Opens the chat a file came from; absent where there is no chat to open. */
  openChat?(sessionId: string): void;
  /** Deletes a file; absent where deleting is not allowed. */
  onDelete?(item: PreviewItem): Promise<void> | void;
}

const isRtl = () => typeof document !== "undefined" && document.documentElement.dir === "rtl";

/** The item with what its record adds (name, type, size, chat), read when the item lacks them. */
function useItemDetails(item: PreviewItem, client: PreviewClient) {
  const needs = Boolean(item.id) && (item.size === undefined || item.size === null || !item.mime);
  return useLoad(`${item.id ?? item.src}:${needs}`, async (signal) => {
    if (!needs || !item.id) return item;
    const id = item.id;
    const meta = (await withRetries(() => client.fileMeta(id), { signal })) as Record<string, unknown> | null;
    const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
    return {
      ...item,
      name: item.name || (text(meta?.name) ?? ""),
      mime: item.mime || text(meta?.mime),
      size: typeof meta?.size === "number" ? meta.size : (item.size ?? null),
      sessionId: item.sessionId ?? text(meta?.sessionId),
    };
  });
}

function Body({ item, client, onDetails }: { item: PreviewItem; client: PreviewClient; onDetails(full: PreviewItem): void }) {
  const details = useItemDetails(item, client);
  const full = details.value;
  useEffect(() => {
    if (full && full !== item) onDetails(full);
  }, [full, item, onDetails]);
  if (details.error) return <Failed item={item} error={details.error} />;
  if (!full) return <LoadState loaded={details} />;
  const choice = previewBody(full);
  switch (choice.body) {
    case "text":
      return <TextBody item={full} client={client} limit={choice.limit!} />;
    case "markdown":
      return <MarkdownBody item={full} client={client} limit={choice.limit!} />;
    case "html":
      return <HtmlBody item={full} client={client} limit={choice.limit!} />;
    case "image":
      return <ImageBody item={full} client={client} />;
    case "audio":
    case "video":
      return <MediaBody item={full} client={client} video={choice.body === "video"} />;
    case "archive":
      return <ArchiveBody item={full} client={client} />;
    case "pdf":
      return <PdfBody item={full} client={client} />;
    case "epub":
      return <EpubBody item={full} client={client} />;
    default:
      return <Fallback item={full} reason={choice.reason ?? "noPreview"} />;
  }
}

const FOCUSABLE = 'button:not([disabled]), a[href], input, select, textarea, iframe, audio[controls], video[controls], [tabindex]:not([tabindex="-1"])';

export function FilePreview({ items: opened, index: start = 0, onClose, openChat, onDelete }: FilePreviewProps) {
  const t = useTranslations("app.preview");
  const client = usePreviewClient();
  const [items, setItems] = useState(opened);
  const [index, setIndex] = useState(() => Math.min(Math.max(0, start), Math.max(0, opened.length - 1)));
  const [closing, setClosing] = useState(false);
  const dialog = useRef<HTMLDialogElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const swipe = useRef<{ x: number; y: number; at: number } | null>(null);
  // What the files' records added (name, type, size, chat), by the item each completes.
  const [details, setDetails] = useState<ReadonlyMap<PreviewItem, PreviewItem>>(new Map());
  const given = items[index];
  const item = given ? (details.get(given) ?? given) : undefined;
  const onDetails = useCallback((full: PreviewItem) => given && setDetails((d) => new Map(d).set(given, full)), [given]);
  const many = items.length > 1;

  const close = useCallback(() => {
    if (closing) return;
    const ms = prefersReducedMotion() ? 0 : FADE_MS;
    if (ms === 0) onClose();
    else {
      setClosing(true);
      setTimeout(onClose, ms);
    }
  }, [closing, onClose]);
  useEscape(!closing, close);

  // Modal over the page: focus on Close, no page scrolling behind, focus back where it was.
  useLayoutEffect(() => {
    const el = dialog.current;
    if (!el) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (typeof el.showModal === "function" && !el.open) el.showModal();
    closeButton.current?.focus();
    const root = document.documentElement;
    const overflow = root.style.overflow;
    root.style.overflow = "hidden";
    return () => {
      root.style.overflow = overflow;
      if (el.open) el.close();
      if (before?.isConnected) before.focus();
    };
  }, []);

  const go = useCallback(
    (step: number) => {
      if (!many || step === 0) return;
      setIndex((i) => (i + step + items.length) % items.length);
    },
    [many, items.length],
  );

  const remove = async () => {
    if (!onDelete || !item) return;
    try {
      await onDelete(item);
    } catch {
      return;
    }
    const rest = items.filter((_, i) => i !== index);
    if (rest.length === 0) {
      close();
      return;
    }
    setItems(rest);
    setIndex((i) => Math.min(i, rest.length - 1));
  };

  const download = useDownload(item ?? { name: "" });

  const onKeyDown = (e: ReactKeyboardEvent<HTMLDialogElement>) => {
    const target = e.target as HTMLElement;
    const typing = target.matches("input, textarea, select, [contenteditable]");
    if (e.key === "Tab") {
      // Focus goes round inside the viewer.
      const all = [...(dialog.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])].filter((el) => el.offsetParent !== null || el === document.activeElement);
      const first = all[0];
      const last = all[all.length - 1];
      if (first && last && (e.shiftKey ? document.activeElement === first : document.activeElement === last)) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      }
      return;
    }
    if (typing || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && many && !target.matches("audio, video")) {
      e.preventDefault();
      go(arrowStep(e.key, isRtl()));
    } else if ((e.key === "Delete" || e.key === "Backspace") && onDelete) {
      e.preventDefault();
      void remove();
    }
  };

  // Swipes are a finger's (or a pen's): a mouse dragging over text selects it.
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    swipe.current = e.pointerType === "mouse" ? null : { x: e.clientX, y: e.clientY, at: e.timeStamp };
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    const s = swipe.current;
    swipe.current = null;
    if (!s || !many) return;
    const dx = e.clientX - s.x;
    if (swipeHeld(document.elementFromPoint(s.x, s.y), e.currentTarget, dx)) return;
    go(swipeStep(dx, e.clientY - s.y, e.timeStamp - s.at, isRtl()));
  };

  if (!item) return null;
  return (
    <dialog
      ref={dialog}
      className={styles.viewer}
      data-preview=""
      data-closing={closing || undefined}
      aria-label={item.name}
      onCancel={(e) => e.preventDefault()}
      onKeyDown={onKeyDown}
    >
      <div className={styles.bar} data-preview-bar="">
        <h2 className={styles.name} title={item.name}>
          {item.name}
        </h2>
        {many && (
          <span className={styles.counter} data-preview-counter="">
            {t("counter", { i: index + 1, n: items.length })}
          </span>
        )}
        <span className={styles.tools}>
          {item.sessionId && openChat && (
            <Button size="sm" variant="quiet" onClick={() => openChat(item.sessionId!)}>
              {t("openChat")}
            </Button>
          )}
          {download && (
            <IconButton label={t("download")} size="sm" onClick={() => void download()} data-preview-download="">
              <AppIcon name="download" />
            </IconButton>
          )}
          <IconButton label={t("close")} size="sm" onClick={close} ref={closeButton} data-preview-close="">
            <XIcon />
          </IconButton>
        </span>
      </div>
      <div className={styles.stage} onPointerDown={onPointerDown} onPointerUp={onPointerUp} onPointerCancel={() => (swipe.current = null)}>
        {many && (
          <IconButton label={t("previous")} className={cx(styles.side, styles.previous)} onClick={() => go(-1)}>
            <AppIcon name="chevron-left" className={styles.flip} />
          </IconButton>
        )}
        <div className={styles.body} key={`${index}:${item.id ?? item.src}`} data-preview-item={item.id ?? item.src}>
          {client ? <Body item={given!} client={client} onDetails={onDetails} /> : <LoadState />}
        </div>
        {many && (
          <IconButton label={t("next")} className={cx(styles.side, styles.next)} onClick={() => go(1)}>
            <AppIcon name="chevron-right" className={styles.flip} />
          </IconButton>
        )}
      </div>
    </dialog>
  );
}

export default FilePreview;
