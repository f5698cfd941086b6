// A diff drawn as rows of fixed heights (file, hunk, fold, line or side-by-side pair), only the
// rows in view in the page, so that a diff of any length scrolls as fast as a short one.
import { memo, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import hl from "../markdown/Highlight.module.css";
import type { DiffFile, DiffLine } from "./parse";
import { diffRows, foldKey, hunksIn, rowHeight, type DiffMode, type DiffRow } from "./rows";
import { useDiff } from "./useDiff";
import styles from "./Diff.module.css";

/** Rows drawn beyond each edge of the view, so that a quick scroll shows no gap. */
const OVERSCAN = 10;
/** Rows beyond each edge of the view whose hunks are highlighted ahead of a scroll. */
const HIGHLIGHT_AHEAD = 60;
/** The view's height before it was measured (its CSS maximum). */
const VIEW_GUESS = 480;

export interface DiffViewProps {
  /** A unified diff. */
  text: string;
  mode?: DiffMode;
  /** With false, file rows only for binary files (a view of one file whose name shows elsewhere). */
  fileRows?: boolean;
  /** Controls drawn in a hunk's header row (staging or reverting that hunk). */
  hunkActions?: (file: DiffFile, hunk: number) => ReactNode;
  /** Makes line numbers buttons: a click on the old or new number of a line. */
  onLineNumber?: (file: DiffFile, line: DiffLine, side: "old" | "new") => void;
  /** More classes for the scrolling view (its height, where it fills a pane). */
  className?: string;
}

const toggled = <V,>(set: ReadonlySet<V>, v: V) => {
  const next = new Set(set);
  if (!next.delete(v)) next.add(v);
  return next;
};

/** The index of the last row starting at or above `y`. */
function rowAt(offsets: readonly number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid]! <= y) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(0, lo);
}

function Code({ line }: { line: DiffLine }) {
  // Keyed apart: a plain line turning highlighted swaps its element rather than mixing text and markup.
  return line.html === undefined ? <code key="plain" className={styles.code}>{line.text}</code> : <code key="html" className={styles.code} dangerouslySetInnerHTML={{ __html: line.html }} />;
}

const MARK = { ctx: " ", add: "+", del: "-" } as const;

type NumberClick = ((line: DiffLine, side: "old" | "new") => void) | null;

function No({ line, side, onClick }: { line: DiffLine; side: "old" | "new"; onClick: NumberClick }) {
  const no = side === "old" ? line.oldNo : line.newNo;
  if (!onClick || no === null) return <span className={styles.no}>{no}</span>;
  return (
    <button type="button" className={styles.no} data-line-no={side} onClick={() => onClick(line, side)}>
      {no}
    </button>
  );
}

function Cell({ line, side, onClick }: { line: DiffLine | null; side: "old" | "new"; onClick: NumberClick }) {
  if (!line) return <span className={styles.cell} data-kind="empty" />;
  return (
    <span className={styles.cell} data-kind={line.kind}>
      <No line={line} side={side} onClick={onClick} />
      <Code line={line} />
    </span>
  );
}

export const DiffView = memo(function DiffView({ text, mode = "unified", fileRows = true, hunkActions, onLineNumber, className }: DiffViewProps) {
  const t = useTranslations("app.diff");
  const { files, highlights } = useDiff(text);
  const [opened, setOpened] = useState<ReadonlySet<string>>(() => new Set());
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(() => new Set());
  const rows = useMemo(() => {
    const all = diffRows(files, { mode, opened, collapsedFiles: collapsed });
    return fileRows ? all : all.filter((r) => r.t !== "file" || files[r.file]!.binary);
  }, [files, mode, opened, collapsed, fileRows]);
  const offsets = useMemo(() => {
    const out = [0];
    for (const r of rows) out.push(out[out.length - 1]! + rowHeight(r));
    return out;
  }, [rows]);

  const scroller = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState({ top: 0, height: VIEW_GUESS });
  const measure = () => {
    const el = scroller.current;
    if (el && (el.scrollTop !== view.top || el.clientHeight !== view.height)) setView({ top: el.scrollTop, height: el.clientHeight });
  };
  useLayoutEffect(measure);

  const first = Math.max(0, rowAt(offsets, view.top) - OVERSCAN);
  const last = Math.min(rows.length, rowAt(offsets, view.top + view.height) + 1 + OVERSCAN);

  // The hunks in view are highlighted first, then those just below and just above; asked for
  // before the plain rows paint, so the worker works while they do.
  const shown = useMemo(() => hunksIn(rows, first, last), [rows, first, last]);
  useLayoutEffect(() => {
    highlights.want(shown, [...hunksIn(rows, last, last + HIGHLIGHT_AHEAD), ...hunksIn(rows, Math.max(0, first - HIGHLIGHT_AHEAD), first).reverse()]);
  }, [highlights, rows, shown, first, last]);
  const highlighting = shown.some((h) => !highlights.done(h));
  const highlightMs = highlights.firstScreenMs();

  const draw = (row: DiffRow): ReactNode => {
    const file: DiffFile = files[row.file]!;
    const numberClick: NumberClick = onLineNumber ? (line, side) => onLineNumber(file, line, side) : null;
    switch (row.t) {
      case "file":
        return (
          <button type="button" className={styles.file} aria-expanded={!collapsed.has(row.file) && !file.binary} disabled={file.binary} onClick={() => setCollapsed((c) => toggled(c, row.file))}>
            <span className={styles.status} data-status={file.status}>
              {t(`status.${file.status}`)}
            </span>
            <span className={styles.path} title={file.path}>
              {file.path}
            </span>
            {file.oldPath && file.status === "renamed" && <span className={styles.muted}>{t("renamedFrom", { path: file.oldPath })}</span>}
            {file.binary ? (
              <span className={styles.muted}>{t("binary")}</span>
            ) : (
              <>
                <span className={styles.plus}>+{file.additions}</span>
                <span className={styles.minus}>−{file.deletions}</span>
              </>
            )}
          </button>
        );
      case "hunk":
        return (
          <span className={styles.hunk}>
            <span className={styles.hunkHeader}>{row.header}</span>
            {hunkActions && !file.combined && <span className={styles.hunkActions}>{hunkActions(file, row.hunk)}</span>}
          </span>
        );
      case "fold":
        return (
          <button type="button" className={styles.fold} onClick={() => setOpened((o) => toggled(o, foldKey(row.file, row.hunk, row.from)))}>
            {t("fold", { count: row.count })}
          </button>
        );
      case "line":
        return (
          <span className={styles.line} data-kind={row.line.kind}>
            <No line={row.line} side="old" onClick={numberClick} />
            <No line={row.line} side="new" onClick={numberClick} />
            <span className={styles.mark} aria-hidden="true" data-marks={row.line.marks}>
              {row.line.marks ?? MARK[row.line.kind]}
            </span>
            <Code line={row.line} />
          </span>
        );
      case "pair":
        return (
          <span className={styles.pair}>
            <Cell line={row.left} side="old" onClick={numberClick} />
            <Cell line={row.right} side="new" onClick={numberClick} />
          </span>
        );
    }
  };

  // Text with no file in it (hunks without headers, or not a diff at all) shows as it is.
  if (files.length === 0) return <pre className={styles.plain}>{text}</pre>;

  const drawn: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    const row = rows[i]!;
    drawn.push(
      <div key={i} className={styles.row} data-row={row.t} style={{ top: offsets[i], height: rowHeight(row) }}>
        {draw(row)}
      </div>,
    );
  }
  return (
    <div
      ref={scroller}
      className={`${styles.view} ${hl.hl}${className ? ` ${className}` : ""}`}
      role="region"
      aria-label={t("label")}
      // Scrolled from the keyboard too.
      tabIndex={0}
      aria-busy={highlighting || undefined}
      data-mode={mode}
      data-highlight-ms={highlightMs === null ? undefined : Math.round(highlightMs)}
      onScroll={measure}
    >
      <div className={styles.sheet} style={{ height: offsets[rows.length] }}>
        {drawn}
      </div>
    </div>
  );
});
