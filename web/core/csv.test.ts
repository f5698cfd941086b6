import Papa from "papaparse";
import { describe, expect, it } from "vitest";
import { csvCell, csvRow } from "./csv";

describe("csvCell", () => {
  it.each([
    ["=SUM(A1)", "'=SUM(A1)"],
    ["-12", "-12"],
    ["-12.5", "-12.5"],
    [-3, "-3"],
    ["-1+1|cmd /C calc", "'-1+1|cmd /C calc"],
    ["-", "'-"],
    ["+1", "'+1"],
    ["@me", "'@me"],
    ["\tTab", "'\tTab"],
    ["\rReturn", "\"'\rReturn\""],
    ["Plain, text", '"Plain, text"'],
    ['Say "hi"', '"Say ""hi"""'],
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ["", ""],
    [null, ""],
    ["a\nb", '"a\nb"'],
  ])("writes %j as %j", (value, written) => {
    expect(csvCell(value)).toBe(written);
  });

  it("reads back to the same cells but the apostrophes", () => {
    const cells = ["=SUM(A1)", "-12", "-1+1|cmd", "\tTab", "a, b", 'Say "hi"', "line\r\nbreak", "plain"];
    const file = [csvRow(cells), csvRow(["x", "y"])].join("\r\n") + "\r\n";
    const parsed = Papa.parse<string[]>(file, { skipEmptyLines: true });
    expect(parsed.errors).toEqual([]);
    expect(parsed.data[0]!.map((c) => c.replace(/^'(?=[=+\-@\t\r])/, ""))).toEqual(cells);
    expect(parsed.data[0]![0]).toBe("'=SUM(A1)");
    expect(parsed.data[0]![1]).toBe("-12");
  });
});
