// EPUB books: the whole file is read, its title and author shown at the top and its chapters one
// at a time in a frame that runs no script, with the table of contents, chapter turning (buttons
// and arrow keys), the text size and the chapter kept per book. Links to chapters turn to them; web links open outside.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { getHost } from "../../core/host";
import { useTranslations } from "../../core/i18n";
import { IconButton, safeUrl } from "../../kit";
import { AppIcon } from "../../kit/icons/app";
import { DOCUMENT_MAX, type PreviewItem } from "./body";
import type { PreviewClient } from "./client";
import { useLoad } from "./load";
import { Failed, Fallback, LoadState } from "./parts";
import { readBody, withRetries } from "./source";
import { BookError, openBook, type Book } from "./epub/book";
import { chapterDocument } from "./epub/chapter";
import { BookArchive, UnsupportedBook } from "./epub/unzip";
import styles from "./preview.module.css";

const KEY = "quarn.epub.";
export const SIZE_MIN = 80;
export const SIZE_MAX = 200;
export const SIZE_DEFAULT = 110;

function storedChapter(id: string): number {
  try {
    const n = Number(localStorage.getItem(KEY + id));
    return Number.isInteger(n) && n >= 0 ? n : 0;
  } catch {
    return 0;
  }
}

function storeChapter(id: string, n: number) {
  try {
    localStorage.setItem(KEY + id, String(n));
  } catch {
    // The chapter is not kept; the book opens at its start next time.
  }
}

const darkPage = () => document.documentElement.dataset.theme === "dark";

export async function loadBook(client: PreviewClient, item: PreviewItem, signal: AbortSignal): Promise<Book> {
  const res = await withRetries(() => client.fetchFile(item.id!, { signal }), { signal });
  const { bytes, cut } = await readBody(res, { limit: DOCUMENT_MAX });
  if (cut) throw new UnsupportedBook("too large");
  return openBook(new BookArchive(bytes));
}

export function EpubBody({ item, client }: { item: PreviewItem; client: PreviewClient }) {
  const loaded = useLoad(item.id ?? "", (signal) => loadBook(client, item, signal));
  if (loaded.error instanceof UnsupportedBook) return <Fallback item={item} reason="noPreview" />;
  if (loaded.error) return loaded.error instanceof BookError ? <Fallback item={item} reason="failed" /> : <Failed item={item} error={loaded.error} />;
  if (!loaded.value) return <LoadState loaded={loaded} />;
  return <Reader book={loaded.value} item={item} />;
}

function Reader({ book, item }: { book: Book; item: PreviewItem }) {
  const t = useTranslations("app.preview.epub");
  const id = item.id ?? item.name;
  const [chapter, setChapter] = useState(() => Math.min(storedChapter(id), book.chapters.length - 1));
  const [size, setSize] = useState(SIZE_DEFAULT);
  const [fragment, setFragment] = useState("");
  const [doc, setDoc] = useState<{ html: string; chapter: number } | null>(null);
  const [broken, setBroken] = useState<unknown>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const path = book.chapters[chapter]!.path;

  useEffect(() => storeChapter(id, chapter), [id, chapter]);
  useEffect(() => {
    let live = true;
    chapterDocument(book.archive, path, { size, dark: darkPage() }).then(
      (html) => live && setDoc({ html, chapter }),
      (err: unknown) => live && setBroken(err),
    );
    return () => {
      live = false;
    };
  }, [book, path, size, chapter]);

  const turn = useCallback((step: number) => {
    setFragment("");
    setChapter((c) => Math.min(book.chapters.length - 1, Math.max(0, c + step)));
  }, [book.chapters.length]);
  const go = useCallback(
    (target: string, frag: string) => {
      const n = book.chapters.findIndex((c) => c.path === target);
      if (n < 0) return;
      setFragment(frag);
      setChapter(n);
    },
    [book.chapters],
  );

  // The frame's links and keys, followed from here (the frame runs no script of its own).
  const onFrameLoad = () => {
    const inner = frame.current?.contentDocument;
    if (!inner) return;
    inner.addEventListener("click", (e) => {
      const a = (e.target as Element | null)?.closest?.("a[href]");
      if (!a) return;
      e.preventDefault();
      const target = a.getAttribute("data-book-path");
      if (target !== null) {
        if (target === path) inner.getElementById(a.getAttribute("data-book-fragment") ?? "")?.scrollIntoView();
        else go(target, a.getAttribute("data-book-fragment") ?? "");
        return;
      }
      const url = safeUrl(a.getAttribute("href"));
      if (url && !url.startsWith("/")) void getHost().openExternal(url).catch(() => {});
    });
    inner.addEventListener("keydown", (e) => {
      if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
        e.preventDefault();
        e.stopPropagation();
        turn(e.key === "ArrowRight" ? 1 : -1);
      }
    });
    if (fragment) inner.getElementById(fragment)?.scrollIntoView();
  };

  const tocValue = useMemo(() => book.toc.findIndex((e) => e.path === path), [book.toc, path]);
  if (broken) return <Fallback item={item} reason={broken instanceof UnsupportedBook ? "noPreview" : "failed"} />;
  return (
    <div
      className={styles.book}
      data-preview-body="epub"
      data-epub-chapter={chapter}
      onKeyDown={(e) => {
        if ((e.key === "ArrowRight" || e.key === "ArrowLeft") && !(e.target as HTMLElement).matches("select, input")) {
          e.preventDefault();
          e.stopPropagation();
          turn(e.key === "ArrowRight" ? 1 : -1);
        }
      }}
    >
      {(book.title || book.author) && (
        <div className={styles.bookHead} data-epub-head="">
          {book.title && <span className={styles.bookName}>{book.title}</span>}
          {book.author && <span className={styles.bookAuthor}>{book.author}</span>}
        </div>
      )}
      <div className={styles.bookBar}>
        <IconButton label={t("previous")} size="sm" onClick={() => turn(-1)} disabled={chapter === 0} data-epub-previous="">
          <AppIcon name="chevron-left" className={styles.flip} />
        </IconButton>
        {book.toc.length > 0 ? (
          <select className={styles.toc} aria-label={t("contents")} value={tocValue} onChange={(e) => { const entry = book.toc[Number(e.target.value)]; if (entry) go(entry.path, entry.fragment); }} data-epub-toc="">
            {tocValue < 0 && <option value={-1}>{t("chapter", { n: chapter + 1, total: book.chapters.length })}</option>}
            {book.toc.map((entry, i) => (
              <option key={i} value={i}>
                {"\u2003".repeat(entry.depth)}
                {entry.title || t("chapter", { n: i + 1, total: book.toc.length })}
              </option>
            ))}
          </select>
        ) : (
          <span className={styles.bookTitle}>{t("chapter", { n: chapter + 1, total: book.chapters.length })}</span>
        )}
        <IconButton label={t("next")} size="sm" onClick={() => turn(1)} disabled={chapter === book.chapters.length - 1} data-epub-next="">
          <AppIcon name="chevron-right" className={styles.flip} />
        </IconButton>
        <span className={styles.bookSize}>
          <IconButton label={t("smaller")} size="sm" onClick={() => setSize((s) => Math.max(SIZE_MIN, s - 10))} disabled={size <= SIZE_MIN}>
            <span aria-hidden>A−</span>
          </IconButton>
          <span className={styles.sizeValue}>{size}%</span>
          <IconButton label={t("larger")} size="sm" onClick={() => setSize((s) => Math.min(SIZE_MAX, s + 10))} disabled={size >= SIZE_MAX}>
            <span aria-hidden>A+</span>
          </IconButton>
        </span>
      </div>
      {doc ? (
        // Same origin so the reader can follow the chapter's links; no scripts run inside.
        <iframe ref={frame} key={doc.chapter} className={styles.bookPage} title={book.title || item.name} sandbox="allow-same-origin" referrerPolicy="no-referrer" srcDoc={doc.html} onLoad={onFrameLoad} data-epub-frame="" />
      ) : (
        <LoadState />
      )}
    </div>
  );
}
