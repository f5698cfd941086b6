// One CSV cell as every export writes it. A spreadsheet runs a cell starting with =, +, -, @, TAB
// or CR as a formula, so such a cell gets a leading apostrophe unless the whole cell is a plain
// number; then RFC 4180 quoting.

export type CsvValue = string | number | null | undefined;

const PLAIN_NUMBER = /^-?\d+(\.\d+)?$/;
const FORMULA_START = /^[=+\-@\t\r]/;

export function csvCell(value: CsvValue): string {
  let s = value === null || value === undefined ? "" : String(value);
  if (FORMULA_START.test(s) && !PLAIN_NUMBER.test(s)) s = "'" + s;
  return /[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s;
}

/** Cells joined by commas. */
export const csvRow = (cells: readonly CsvValue[]): string => cells.map(csvCell).join(",");
