// A PDF read inside the chat, under its card: the pages, their thumbnails, the outline, search
// across the text (case and accents ignored) and, for a research paper, a "Paper" view of its
// parts. A citation of one of its pages turns this reader to it.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { useTranslations } from "../../core/i18n";
import { Button, IconButton, cx } from "../../kit";
import { XIcon } from "../../kit/glyphs";
import { AppIcon } from "../../kit/icons/app";
import type { PreviewItem } from "./body";
import { usePreviewClient, type PreviewClient } from "./client";
import { Failed, Fallback, LoadState } from "./parts";
import { PasswordForm, usePdf } from "./PdfBody";
import { PdfView, type PdfViewHandle } from "./pdf/PdfView";
import { JobQueue } from "./pdf/layout";
import { PaperSummary } from "./PaperCard";
import { paperShown, type Paper } from "./reader/paper";
import { searchPages } from "./reader/text";
import { onFilePage } from "./file-page";
import { useDocumentText } from "./reader/useText";
import styles from "./reader/reader.module.css";

export interface InlineReaderProps {
  item: PreviewItem;
  onOpenFull(page: number): void;
  onClose(): void;
  startPage?: number | null;
}

export function InlineReader(props: InlineReaderProps) {
  const client = usePreviewClient();
  if (!client) return <LoadState />;
  return <Loaded {...props} client={client} />;
}

function Loaded({ item, client, ...rest }: InlineReaderProps & { client: PreviewClient }) {
  const pdf = usePdf(client, item);
  if (pdf.ask) return <div className={styles.reader}><PasswordForm ask={pdf.ask} /></div>;
  if (pdf.error) return <div className={styles.reader}>{pdf.error instanceof Error && pdf.error.name === "PasswordException" ? <Fallback item={item} reason="locked" /> : <Failed item={item} error={pdf.error} />}</div>;
  if (!pdf.value) return <div className={styles.reader}><LoadState loaded={pdf} /></div>;
  return <Reader doc={pdf.value.doc} item={item} {...rest} />;
}

type Tab = "pages" | "paper";

function Reader({ doc, item, onOpenFull, onClose, startPage }: InlineReaderProps & { doc: PDFDocumentProxy }) {
  const t = useTranslations("app.preview.reader");
  const view = useRef<PdfViewHandle>(null);
  const [page, setPage] = useState(startPage ?? 1);
  const [tab, setTab] = useState<Tab>("pages");
  const [side, setSide] = useState<"thumbs" | "outline">("thumbs");
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState("");
  const [current, setCurrent] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const { extracted, outline, paper } = useDocumentText(doc);
  const results = useMemo(() => searchPages(extracted?.texts ?? [], query), [extracted, query]);
  const hit = results.hits[current] ?? null;
  const id = item.id ?? item.name;

  const show = useCallback((n: number) => {
    setTab("pages");
    // The pages view may be mounting; ask once it is there.
    requestAnimationFrame(() => view.current?.showPage(n));
  }, []);

  // A citation of a page of this file comes here first.
  useEffect(() => (item.id ? onFilePage(item.id, show) : undefined), [item.id, show]);

  useEffect(() => {
    view.current?.highlight(searching && query.trim().length >= 2 ? query : "");
  }, [query, searching]);
  useEffect(() => {
    if (hit) view.current?.showPage(hit.page);
  }, [hit]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "f") {
      e.preventDefault();
      setSearching(true);
      requestAnimationFrame(() => field.current?.focus());
    }
  };
  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && results.hits.length > 0) {
      e.preventDefault();
      setCurrent((c) => (c + (e.shiftKey ? -1 : 1) + results.hits.length) % results.hits.length);
    } else if (e.key === "Escape") {
      e.stopPropagation();
      setSearching(false);
      setQuery("");
    }
  };

  const hasPaper = paperShown(paper);
  return (
    <div className={styles.reader} data-inline-reader={id} onKeyDown={onKeyDown}>
      <div className={styles.head}>
        <div className={styles.tabs} role="tablist" aria-label={item.name}>
          <button type="button" role="tab" aria-selected={tab === "pages"} className={styles.tab} onClick={() => setTab("pages")}>
            {t("pagesTab")}
          </button>
          {hasPaper && (
            <button type="button" role="tab" aria-selected={tab === "paper"} className={styles.tab} onClick={() => setTab("paper")} data-reader-paper-tab="">
              {t("paperTab")}
            </button>
          )}
        </div>
        <span className={styles.pageOf}>{t("pageOf", { n: page, total: doc.numPages })}</span>
        <span className={styles.tools}>
          <IconButton label={t("search")} size="sm" onClick={() => { setSearching((s) => !s); requestAnimationFrame(() => field.current?.focus()); }} aria-pressed={searching} data-reader-search="">
            <AppIcon name="search" />
          </IconButton>
          <Button size="sm" variant="quiet" onClick={() => onOpenFull(page)}>
            {t("openFull")}
          </Button>
          <IconButton label={t("close")} size="sm" onClick={onClose}>
            <XIcon />
          </IconButton>
        </span>
      </div>
      {searching && (
        <div className={styles.search}>
          <input ref={field} type="search" className={styles.searchField} value={query} onChange={(e) => { setQuery(e.target.value); setCurrent(0); }} onKeyDown={onSearchKey} placeholder={t("searchPlaceholder")} aria-label={t("search")} data-reader-query="" />
          <span className={styles.hitCount} role="status" data-reader-hits={results.hits.length}>
            {query.trim().length < 2 ? "" : results.hits.length === 0 ? (extracted?.done ? t("noHits") : t("reading")) : t("hitOf", { i: current + 1, n: results.hits.length, more: results.more ? "+" : "" })}
          </span>
          {hit && (
            <p className={styles.snippet} data-reader-snippet="">
              {hit.before}
              <mark>{hit.match}</mark>
              {hit.after}
            </p>
          )}
        </div>
      )}
      {tab === "paper" && hasPaper ? (
        <PaperView paper={paper} onRead={show} />
      ) : (
        <div className={styles.body}>
          <nav className={styles.side} aria-label={t("navigation")}>
            {outline.length > 0 && (
              <div className={styles.sideSwitch}>
                <button type="button" className={cx(styles.sideTab, side === "thumbs" && styles.sideTabOn)} onClick={() => setSide("thumbs")}>
                  {t("thumbnails")}
                </button>
                <button type="button" className={cx(styles.sideTab, side === "outline" && styles.sideTabOn)} onClick={() => setSide("outline")}>
                  {t("outline")}
                </button>
              </div>
            )}
            {side === "outline" && outline.length > 0 ? (
              <ul className={styles.outline} data-reader-outline="">
                {outline.map((o, i) => (
                  <li key={i} style={{ paddingInlineStart: `${o.depth * 12}px` }}>
                    <button type="button" className={styles.linkish} disabled={o.page === null} onClick={() => o.page && show(o.page)}>
                      {o.title}
                    </button>
                  </li>
                ))}
              </ul>
            ) : (
              <Thumbs doc={doc} current={page} onPick={show} />
            )}
          </nav>
          <div className={styles.pages}>
            <PdfView doc={doc} id={id} startPage={startPage ?? null} onPage={setPage} bare ref={view} />
          </div>
        </div>
      )}
    </div>
  );
}

function PaperView({ paper, onRead }: { paper: Paper; onRead(page: number): void }) {
  const t = useTranslations("app.preview.reader");
  return (
    <div className={styles.paper} data-reader-paper="">
      <PaperSummary paper={paper} mentions={paper.figures.map((f) => f.label)} onRead={onRead} />
      {paper.sections.length > 0 && (
        <section>
          <h4>{t("sections")}</h4>
          <ul className={styles.outline}>
            {paper.sections.map((s, i) => (
              <li key={i} style={{ paddingInlineStart: `${s.depth * 12}px` }}>
                <button type="button" className={styles.linkish} onClick={() => onRead(s.page)}>
                  {s.title}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {paper.references.length > 0 && (
        <section>
          <h4>{t("references", { n: paper.references.length })}</h4>
          <ol className={styles.references}>
            {paper.references.map((r) => (
              <li key={r.n}>{r.text}</li>
            ))}
          </ol>
        </section>
      )}
    </div>
  );
}

/** Page thumbnails, drawn one at a time as they come near the view. */
function Thumbs({ doc, current, onPick }: { doc: PDFDocumentProxy; current: number; onPick(page: number): void }) {
  const t = useTranslations("app.preview.reader");
  const queue = useMemo(() => new JobQueue(1), []);
  useEffect(() => () => queue.clear(), [queue]);
  const pages = Array.from({ length: doc.numPages }, (_, i) => i + 1);
  return (
    <ol className={styles.thumbs} data-reader-thumbs="">
      {pages.map((n) => (
        <li key={n}>
          <Thumb doc={doc} n={n} queue={queue} current={n === current} label={t("goToPage", { n })} onPick={onPick} />
        </li>
      ))}
    </ol>
  );
}

const THUMB_WIDTH = 72;

function Thumb({ doc, n, queue, current, label, onPick }: { doc: PDFDocumentProxy; n: number; queue: JobQueue; current: boolean; label: string; onPick(page: number): void }) {
  const box = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    let drawn = false;
    const observer = new IntersectionObserver(([entry]) => {
      if (!entry?.isIntersecting || drawn) return;
      drawn = true;
      observer.disconnect();
      queue.add({
          key: n,
          run: async () => {
            const page = await doc.getPage(n);
            const viewport = page.getViewport({ scale: THUMB_WIDTH / page.getViewport({ scale: 1 }).width });
            const canvas = document.createElement("canvas");
            canvas.width = Math.floor(viewport.width);
            canvas.height = Math.floor(viewport.height);
            await page.render({ canvas, viewport }).promise;
            if (el.isConnected) el.prepend(canvas);
          },
      });
    }, { rootMargin: "200px" });
    observer.observe(el);
    return () => observer.disconnect();
  }, [doc, n, queue]);
  return (
    <button ref={box} type="button" className={cx(styles.thumb, current && styles.thumbOn)} onClick={() => onPick(n)} aria-label={label} aria-current={current || undefined}>
      <span className={styles.thumbNumber}>{n}</span>
    </button>
  );
}

export default InlineReader;
