import { describe, expect, it } from "vitest";
import { cellNumber, nextSort, numericColumns, sortRows, splitTableRow, tableCsv, tableTsv } from "./table";

describe("tables", () => {
  it.each([
    ["1,200", 1200],
    ["-3.5", -3.5],
    ["−2", -2],
    ["$1,299.99", 1299.99],
    ["12%", 12],
    ["4.2 kg", 4.2],
    ["6.02e23", 6.02e23],
    ["", null],
    ["-", null],
    ["—", null],
    ["n/a", null],
    ["12 apples and 3 pears", null],
  ])("%j reads as %j", (cell, value) => {
    expect(cellNumber(cell)).toBe(value);
  });

  it("a column with a dash among numbers is not numeric; blanks do not count", () => {
    const rows = [
      ["1,200", "a", "3"],
      ["45%", "b", ""],
      ["-", "c", "4"],
    ];
    expect(numericColumns(rows, 3)).toEqual([false, false, true]);
  });

  it("sorts by value or numeric-aware text, cycling back to the received order", () => {
    const rows = [["10"], ["9"], [""], ["100"]];
    let sort = nextSort(null, 0);
    expect(sortRows(rows, sort, true)).toEqual([1, 0, 3, 2]);
    sort = nextSort(sort, 0);
    expect(sortRows(rows, sort, true)).toEqual([3, 0, 1, 2]);
    sort = nextSort(sort, 0);
    expect(sort).toBeNull();
    expect(sortRows(rows, sort, true)).toEqual([0, 1, 2, 3]);
    expect(sortRows([["item 10"], ["Item 9"], ["item 1"]], { column: 0, direction: "asc" }, false, "en")).toEqual([2, 1, 0]);
  });

  it("copies as tab-separated text and saves CSV with a byte-order mark and quoting", () => {
    const rows = [
      ["Name", "Note"],
      ['Say "hi"', "a,b"],
      ["two\nlines", "tab\there"],
    ];
    expect(tableTsv(rows)).toBe("Name\tNote\nSay \"hi\"\ta,b\ntwo lines\ttab here");
    expect(tableCsv(rows)).toBe('\uFEFFName,Note\r\n"Say ""hi""","a,b"\r\n"two\nlines",tab\there\r\n');
  });
});

describe("rows of long tables", () => {
  it("splits on unescaped pipes, as plain text", () => {
    expect(splitTableRow("| **Tea** | `a\\|b` | [link](https://x.test) | 3\\|4 |")).toEqual(["Tea", "a|b", "link", "3|4"]);
    expect(splitTableRow("a | b")).toEqual(["a", "b"]);
    expect(splitTableRow("| a | | c |")).toEqual(["a", "", "c"]);
  });
});
