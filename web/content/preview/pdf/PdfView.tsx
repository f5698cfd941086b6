// A PDF as a scrolling column of pages: only the pages near the view are mounted, the painter
// draws them, the position is kept per file, Ctrl/Cmd with the wheel (or a pinch) zooms around
// the pointer, and a page can be asked for (a citation, the reader's outline).

import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type Ref } from "react";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { useTranslations } from "../../../core/i18n";
import { Button, IconButton } from "../../../kit";
import { prefersReducedMotion } from "../../../kit/motion";
import { ZOOM_MAX, ZOOM_MIN, clampZoom, layoutPages, ScrollPace, visiblePages, wheelFactor, zoomScroll, type PageSize } from "./layout";
import { PdfPainter, type PainterStats } from "./painter";
import { loadPosition, savePosition } from "./position";
import styles from "./pdf.module.css";

export const SAVE_AFTER_MS = 250;
export const WHEEL_COMMIT_MS = 140;
export const PINCH_COMMIT_MS = 60;
export const SHOW_PAGE_MS = 1_500;

export interface PdfViewHandle {
  showPage(page: number): void;
  highlight(query: string): void;
}

export interface PdfViewProps {
  doc: PDFDocumentProxy;
  /** The file's id: its position is kept under it. */
  id: string;
  startPage?: number | null;
  onPage?(page: number, total: number): void;
  /** Hides the bar (the inline reader has its own). */
  bare?: boolean;
  ref?: Ref<PdfViewHandle>;
}

const coarsePointer = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

export function PdfView({ doc, id, startPage, onPage, bare = false, ref }: PdfViewProps) {
  const t = useTranslations("app.preview.pdf");
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const saved = useMemo(() => loadPosition(id), [id]);
  const [zoom, setZoom] = useState(() => clampZoom(saved?.zoom ?? 1));
  const [view, setView] = useState({ top: 0, width: 0, height: 0 });
  const [sizes, setSizes] = useState<ReadonlyMap<number, PageSize>>(new Map());
  const [held, setHeld] = useState(false);
  const [failed, setFailed] = useState<ReadonlySet<number>>(new Set());
  const [preview, setPreview] = useState<{ scale: number; anchor: number } | null>(null);
  const pace = useRef(new ScrollPace());
  const painter = useMemo(
    () =>
      new PdfPainter(doc, {
        coarse: coarsePointer(),
        ratio: () => window.devicePixelRatio || 1,
        onSize: (n, size) => setSizes((s) => (s.get(n)?.width === size.width && s.get(n)?.height === size.height ? s : new Map(s).set(n, size))),
        onFailed: (n) => setFailed((f) => new Set(f).add(n)),
      }),
    [doc],
  );
  useEffect(() => () => painter.destroy(), [painter]);

  const count = doc.numPages;
  const layout = useMemo(() => layoutPages(count, sizes, view.width, zoom), [count, sizes, view.width, zoom]);
  const visible = useMemo(() => visiblePages(layout, view.top, view.height), [layout, view.top, view.height]);

  // The first page's shape sizes every page not read yet.
  useEffect(() => void painter.page(1).catch(() => {}), [painter]);

  useEffect(() => {
    if (view.height > 0) painter.plan(visible, layout.width, held);
  }, [painter, visible, layout.width, held, view.height]);

  const currentPage = visible.current;
  useEffect(() => {
    if (currentPage > 0) onPage?.(currentPage, count);
  }, [currentPage, count, onPage]);

  // Statistics for whoever measures the painter (tests, the benchmark).
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const stats = el as HTMLElement & { pdfStats?: () => PainterStats };
    stats.pdfStats = () => painter.stats();
  }, [painter]);

  // The view's size follows the window.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView((v) => (v.width === el.clientWidth && v.height === el.clientHeight && v.top === el.scrollTop ? v : { top: el.scrollTop, width: el.clientWidth, height: el.clientHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Where the reader is, kept 250 ms after scrolling stops and when the view closes.
  const position = useRef<{ page: number; frac: number } | null>(null);
  const zoomNow = useRef(zoom);
  const layoutNow = useRef(layout);
  useLayoutEffect(() => {
    if (visible.current > 0) position.current = { page: visible.current, frac: Math.min(1, Math.max(0, (view.top - layout.tops[visible.current - 1]!) / layout.heights[visible.current - 1]!)) };
    zoomNow.current = zoom;
    layoutNow.current = layout;
  });
  const save = useCallback(() => {
    if (position.current) savePosition(id, { ...position.current, zoom: zoomNow.current });
  }, [id]);
  useEffect(() => () => save(), [save]);

  // A page asked for is scrolled to (6 px above its top) and kept there while pages above it
  // take their real sizes, until the user scrolls.
  const target = useRef<{ page: number; frac: number; until: number } | null>(null);
  const userScrolled = useRef(false);
  const scrollToTarget = useCallback((smooth: boolean) => {
    const el = scroller.current;
    const goal = target.current;
    if (!el || !goal || performance.now() > goal.until || userScrolled.current) return;
    const l = layoutNow.current;
    const n = Math.min(Math.max(1, goal.page), l.tops.length);
    const top = Math.max(0, l.tops[n - 1]! + goal.frac * l.heights[n - 1]! - 6);
    if (Math.abs(el.scrollTop - top) < 1) return;
    el.scrollTo({ top, behavior: smooth && !prefersReducedMotion() ? "smooth" : "auto" });
  }, []);
  const showPage = useCallback(
    (page: number, frac = 0, smooth = true) => {
      userScrolled.current = false;
      target.current = { page, frac, until: performance.now() + SHOW_PAGE_MS };
      scrollToTarget(smooth);
    },
    [scrollToTarget],
  );
  useLayoutEffect(() => scrollToTarget(false), [layout, scrollToTarget]);
  const first = useRef(true);
  useLayoutEffect(() => {
    if (!first.current || view.height === 0) return;
    first.current = false;
    if (startPage && startPage >= 1) showPage(Math.min(startPage, count), 0, false);
    else if (saved) showPage(Math.min(saved.page, count), saved.frac, false);
  }, [view.height, startPage, saved, count, showPage]);

  useImperativeHandle(ref, () => ({
    showPage: (page) => showPage(page),
    highlight: (q) => painter.highlight(q),
  }), [showPage, painter]);

  const saveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const settleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => {
    clearTimeout(saveTimer.current);
    clearTimeout(settleTimer.current);
  }, []);
  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    setView((v) => ({ ...v, top: el.scrollTop }));
    const now = performance.now();
    const fast = pace.current.note(el.scrollTop, now);
    if (fast) {
      setHeld(true);
      clearTimeout(settleTimer.current);
      settleTimer.current = setTimeout(() => setHeld(false), Math.max(0, pace.current.until - now) + 5);
    }
    clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(save, SAVE_AFTER_MS);
  };
  const userScroll = () => (userScrolled.current = true);

  // Zoom: a new zoom that keeps the point at `anchor` (px from the view's top) where it is.
  const commitZoom = useCallback(
    (next: number, anchor?: number) => {
      const el = scroller.current;
      const z = clampZoom(next);
      setPreview(null);
      if (!el || z === zoomNow.current) return;
      const at = anchor ?? el.clientHeight / 2;
      const top = zoomScroll(el.scrollTop, at, zoomNow.current, z);
      setZoom(z);
      requestAnimationFrame(() => (el.scrollTop = top));
    },
    [],
  );
  const pending = useRef<{ scale: number; anchor: number; timer?: ReturnType<typeof setTimeout> } | null>(null);
  useEffect(() => () => clearTimeout(pending.current?.timer), []);
  // Scales the page for a moment, then commits the zoom `commitMs` after the last change.
  const previewZoom = useCallback(
    (factor: number, anchor: number, commitMs: number) => {
      const before = pending.current;
      clearTimeout(before?.timer);
      const scale = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoomNow.current * (before?.scale ?? 1) * factor)) / zoomNow.current;
      pending.current = { scale, anchor, timer: setTimeout(() => {
        pending.current = null;
        commitZoom(zoomNow.current * scale, anchor);
      }, commitMs) };
      setPreview({ scale, anchor });
    },
    [commitZoom],
  );
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      const box = el.getBoundingClientRect();
      previewZoom(wheelFactor(e.deltaY), e.clientY - box.top, WHEEL_COMMIT_MS);
    };
    // Two fingers: the distance between them scales the page.
    const touches = new Map<number, { x: number; y: number }>();
    let startDistance = 0;
    let lastScale = 1;
    const distance = () => {
      const [a, b] = [...touches.values()];
      return a && b ? Math.hypot(a.x - b.x, a.y - b.y) : 0;
    };
    const down = (e: PointerEvent) => {
      if (e.pointerType !== "touch") return;
      touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
      if (touches.size === 2) {
        startDistance = distance();
        lastScale = 1;
      }
    };
    const move = (e: PointerEvent) => {
      if (!touches.has(e.pointerId)) return;
      touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
      if (touches.size !== 2 || startDistance === 0) return;
      const scale = distance() / startDistance;
      const [a, b] = [...touches.values()];
      previewZoom(scale / lastScale, (a!.y + b!.y) / 2 - el.getBoundingClientRect().top, 10_000);
      lastScale = scale;
    };
    const up = (e: PointerEvent) => {
      if (!touches.delete(e.pointerId)) return;
      if (touches.size < 2 && startDistance > 0) {
        startDistance = 0;
        const p = pending.current;
        if (p) previewZoom(1, p.anchor, PINCH_COMMIT_MS);
      }
    };
    el.addEventListener("wheel", wheel, { passive: false });
    el.addEventListener("pointerdown", down);
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
    return () => {
      el.removeEventListener("wheel", wheel);
      el.removeEventListener("pointerdown", down);
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
    };
  }, [previewZoom, commitZoom]);

  const pages = [];
  for (let n = visible.mountFrom; n >= 1 && n <= visible.mountTo; n++) {
    pages.push(
      <PageBox key={n} n={n} painter={painter} top={layout.tops[n - 1]!} width={layout.width} height={layout.heights[n - 1]!} failed={failed.has(n)} label={t("page", { n })}>
        {failed.has(n) && (
          <Button
            size="sm"
            onClick={() => {
              setFailed((f) => {
                const next = new Set(f);
                next.delete(n);
                return next;
              });
              painter.retry(n);
            }}
          >
            {t("retry")}
          </Button>
        )}
      </PageBox>,
    );
  }
  const transform = preview ? { transform: `scale(${preview.scale})`, transformOrigin: `50% ${view.top + preview.anchor}px` } : undefined;
  return (
    <div className={styles.pdf} data-pdf-view="" data-pdf-zoom={zoom} data-pdf-page={visible.current} data-pdf-pages={count}>
      {!bare && (
        <div className={styles.bar} data-pdf-bar="">
          <span className={styles.pageOf} aria-live="polite">
            {t("pageOf", { n: visible.current || 1, total: count })}
          </span>
          <IconButton label={t("zoomOut")} size="sm" onClick={() => commitZoom(zoom * 0.8)} data-pdf-zoom-out="">
            <span aria-hidden>−</span>
          </IconButton>
          <button type="button" className={styles.zoomValue} onClick={() => commitZoom(1)} title={t("fit")} data-pdf-zoom-fit="">
            {Math.round(zoom * 100)}%
          </button>
          <IconButton label={t("zoomIn")} size="sm" onClick={() => commitZoom(zoom * 1.25)} data-pdf-zoom-in="">
            <span aria-hidden>+</span>
          </IconButton>
        </div>
      )}
      <div ref={scroller} className={styles.scroller} data-preview-scroll="" data-pdf-scroller="" tabIndex={0} onScroll={onScroll} onWheel={userScroll} onTouchMove={userScroll} onKeyDown={userScroll}>
        <div ref={column} className={styles.column} style={{ height: layout.total, ...transform }}>
          {pages}
        </div>
      </div>
    </div>
  );
}

function PageBox({ n, painter, top, width, height, failed, label, children }: { n: number; painter: PdfPainter; top: number; width: number; height: number; failed: boolean; label: string; children?: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = box.current!;
    painter.attach(n, el);
    return () => painter.detach(n);
  }, [n, painter]);
  return (
    <div ref={box} className={styles.page} style={{ top, width, height }} data-pdf-page-box={n} data-pdf-failed={failed || undefined} role="img" aria-label={label}>
      {children}
    </div>
  );
}
