// Tables of replies: cell text, which columns are numeric, sorting, and the text and CSV copies.
import type { ElementContent, Element, Root } from "hast";

type HastNode = Root | ElementContent;

const classes = (el: Element): string[] => {
  const c = el.properties?.className;
  return Array.isArray(c) ? c.map(String) : c == null || c === false ? [] : String(c).split(/\s+/);
};

/** The visible text of a cell (or any node); rendered math counts as its TeX source. */
export function cellText(node: HastNode): string {
  if (node.type === "text") return node.value;
  if (node.type !== "element" && node.type !== "root") return "";
  if (node.type === "element") {
    if (node.tagName === "br") return " ";
    if (classes(node).includes("katex")) {
      const tex = findAnnotation(node);
      if (tex !== null) return tex;
    }
  }
  let out = "";
  for (const child of node.children) out += cellText(child as ElementContent);
  return out;
}

function findAnnotation(node: Element): string | null {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    if (child.tagName === "annotation") return cellText(child);
    const found = findAnnotation(child);
    if (found !== null) return found;
  }
  return null;
}

const NUMBER = /^([+\-\u2212]?)\s*[$€£¥₹]?\s*((?:\d{1,3}(?:[,\u00A0\u202F ]\d{3})+|\d+)?(?:\.\d+)?(?:[eE][+-]?\d+)?)\s*(?:%|[a-zA-Zµ°/²³]{1,6})?$/;

/** The number a cell shows (sign, currency, thousands separators, exponent, unit or %), or null. */
export function cellNumber(text: string): number | null {
  const m = NUMBER.exec(text.trim());
  if (!m || !/\d/.test(m[2] as string)) return null;
  const value = Number((m[2] as string).replace(/[,\u00A0\u202F ]/g, ""));
  if (!Number.isFinite(value)) return null;
  return m[1] === "" || m[1] === "+" ? value : -value;
}

/** A column is numeric when every non-empty body cell reads as a number. */
export function numericColumns(rows: readonly (readonly string[])[], columns: number): boolean[] {
  return Array.from({ length: columns }, (_, c) => {
    let any = false;
    for (const row of rows) {
      const cell = (row[c] ?? "").trim();
      if (cell === "") continue;
      if (cellNumber(cell) === null) return false;
      any = true;
    }
    return any;
  });
}

export type SortDirection = "asc" | "desc";
export interface SortState {
  column: number;
  direction: SortDirection;
}

/** Ascending, then descending, then back to the order received. */
export function nextSort(current: SortState | null, column: number): SortState | null {
  if (!current || current.column !== column) return { column, direction: "asc" };
  return current.direction === "asc" ? { column, direction: "desc" } : null;
}

/** Row indices in the order a sort shows them (empty and unreadable cells last). */
export function sortRows(rows: readonly (readonly string[])[], sort: SortState | null, numeric: boolean, locale?: string): number[] {
  const order = rows.map((_, i) => i);
  if (!sort) return order;
  const dir = sort.direction === "asc" ? 1 : -1;
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: "base" });
  const key = (i: number) => (rows[i]![sort.column] ?? "").trim();
  return order.sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    if (ka === "" || kb === "") return ka === kb ? a - b : ka === "" ? 1 : -1;
    const diff = numeric ? cellNumber(ka)! - cellNumber(kb)! : collator.compare(ka, kb);
    return diff === 0 ? a - b : diff * dir;
  });
}

/** Tab-separated text, one line per row. */
export const tableTsv = (rows: readonly (readonly string[])[]) => rows.map((r) => r.map((c) => c.replace(/[\t\r\n]+/g, " ")).join("\t")).join("\n");

const csvField = (c: string) => (/[",\r\n]/.test(c) ? `"${c.replace(/"/g, '""')}"` : c);

/** CSV in UTF-8 with a byte-order mark (so spreadsheet programs read it as UTF-8). */
export const tableCsv = (rows: readonly (readonly string[])[]) => `\uFEFF${rows.map((r) => r.map(csvField).join(",")).join("\r\n")}\r\n`;

/** The cells of a table row's source line, as plain text (for sorting and copies of long tables). */
export function splitTableRow(line: string): string[] {
  const t = line.trim().replace(/^\|/, "");
  const cells: string[] = [];
  let cell = "";
  // As in the table syntax, only an escaped pipe stays in a cell, even inside code.
  for (let i = 0; i < t.length; i++) {
    const c = t[i] as string;
    if (c === "\\" && t[i + 1] === "|") {
      cell += "|";
      i++;
    } else if (c === "|") {
      cells.push(cell);
      cell = "";
    } else cell += c;
  }
  if (cell.trim() !== "" || !t.endsWith("|")) cells.push(cell);
  return cells.map(plainInline);
}

/** Inline Markdown as the text it shows: links keep their text, marks go. */
const plainInline = (md: string) =>
  md
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/(\*\*|__|\*|_|~~|`+)(.+?)\1/g, "$2")
    .replace(/\\([\\`*_{}[\]()#+\-.!|~$])/g, "$1")
    .trim();
