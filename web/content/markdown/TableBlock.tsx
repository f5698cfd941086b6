// Tables: sortable columns (numeric ones by value), "Copy table", "Download CSV", and long
// tables shown a page of rows at a time so that ten thousand rows do not stall the page.
import { Children, isValidElement, useContext, useMemo, useState, type ReactElement, type ReactNode } from "react";
import type { Element } from "hast";
import { saveBlob } from "../../kit";
import { useLocale, useTranslations } from "../../core/i18n";
import { LongTableContext, useBlock } from "./context";
import { tableRows } from "./plugins";
import { nextSort, numericColumns, sortRows, tableCsv, tableTsv, type SortState } from "./table";
import { CopyButton } from "./CopyButton";
import { TABLE_PAGE_ROWS } from "./prepare";
import styles from "./Markdown.module.css";

const ROWS_STEP = TABLE_PAGE_ROWS;

type El = ReactElement<{ children?: ReactNode; style?: React.CSSProperties; [k: string]: unknown }>;

/** A column's alignment from the separator row, as an attribute the styles read. */
const alignOf = (cell: El) => {
  const a = cell.props.style?.textAlign;
  return a === "right" || a === "center" || a === "left" ? a : undefined;
};
const elements = (children: ReactNode) => Children.toArray(children).filter(isValidElement) as El[];

export function TableBlock({ node, children }: { node?: Element; children?: ReactNode }) {
  const t = useTranslations("app.markdown.table");
  const locale = useLocale();
  const { streaming } = useBlock();
  const long = useContext(LongTableContext);
  const [ownSort, setOwnSort] = useState<SortState | null>(null);
  const [ownLimit, setOwnLimit] = useState(ROWS_STEP);
  const parsed = useMemo(() => (node ? tableRows(node) : { head: [], body: [] }), [node]);
  const data = long ? { head: long.head, body: long.rows } : parsed;
  const ownNumeric = useMemo(() => numericColumns(parsed.body, parsed.head.length), [parsed]);
  const numeric = long ? long.numeric : ownNumeric;

  const parts = elements(children);
  const headRow = parts.filter((p) => p.type === "thead").flatMap((p) => elements(p.props.children))[0];
  const headCells = headRow ? elements(headRow.props.children) : [];
  const bodyRows = parts.filter((p) => p.type === "tbody").flatMap((p) => elements(p.props.children));

  const sortable = !streaming && data.body.length >= 2;
  const sort = long ? long.sort : ownSort;
  const setSort = long ? long.setSort : setOwnSort;
  const limit = long ? long.limit : ownLimit;
  const active = sortable ? sort : null;
  const ownOrder = useMemo(
    () => (long ? [] : sortRows(parsed.body, active, active ? (ownNumeric[active.column] ?? false) : false, locale)),
    [long, parsed, active, ownNumeric, locale],
  );
  const order = long ? long.order : ownOrder;
  // A long table's parsed rows are already the shown ones, in the shown order.
  const shown = long ? bodyRows.map((row, k) => ({ key: order[k] ?? k, row })) : order.slice(0, limit).map((i) => ({ key: i, row: bodyRows[i] }));
  const showMore = long ? long.showMore : () => setOwnLimit((l) => l + ROWS_STEP);
  const ordered = () => [data.head, ...order.map((i) => data.body[i]!.map((c) => c.trim()))];

  return (
    <div className={styles.table}>
      <div className={styles.tableScroll}>
        <table>
          <thead>
            <tr>
              {headCells.map((cell, c) => {
                const label = data.head[c] || t("column", { n: c + 1 });
                const state = active?.column === c ? active.direction : null;
                return (
                  <th
                    key={c}
                    data-align={alignOf(cell)}
                    aria-sort={state === "asc" ? "ascending" : state === "desc" ? "descending" : undefined}
                    data-numeric={numeric[c] || undefined}
                  >
                    {sortable ? (
                      <button type="button" className={styles.sort} onClick={() => setSort((s) => nextSort(s, c))} title={t("sortBy", { column: label })}>
                        {cell.props.children}
                        <span className={styles.sortMark} aria-hidden="true" data-state={state ?? undefined} />
                      </button>
                    ) : (
                      cell.props.children
                    )}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {shown.map(({ key, row }) => {
              if (!row) return null;
              return (
                <tr key={key}>
                  {elements(row.props.children).map((cell, c) => (
                    <td key={c} data-align={alignOf(cell)} data-label={cell.props["data-label"] as string} data-numeric={numeric[c] || undefined}>
                      {cell.props.children}
                    </td>
                  ))}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <div className={styles.tableFoot}>
        {order.length > limit && (
          <>
            <span className={styles.rowsShown}>{t("rowsShown", { shown: limit, total: order.length })}</span>
            <button type="button" className={styles.tool} onClick={showMore}>
              {t("moreRows", { count: Math.min(ROWS_STEP, order.length - limit) })}
            </button>
          </>
        )}
        <span className={styles.tableTools}>
          <CopyButton className={styles.tool} text={() => tableTsv(ordered())} label={t("copy")} />
          <button type="button" className={styles.tool} onClick={() => void saveBlob("table.csv", new Blob([tableCsv(ordered())], { type: "text/csv;charset=utf-8" }))}>
            {t("csv")}
          </button>
        </span>
      </div>
    </div>
  );
}

