import { describe, expect, it } from "vitest";
import { argRows, splitApprovals } from "./approvals";

const texts = { yes: "Yes", no: "No", more: (n: number) => `+${n} more` };
const long = "x".repeat(200);

describe("argument rows", () => {
  it.each([
    ["a to address is the target, the amount a row", { to: "ap@acme.com", amount: 120 }, { target: "ap@acme.com", rows: [["Amount", "120"]], hidden: 0 }],
    ["keys compare without _ and case", { Pay_Ee: "Acme Ltd", memo: "Q3" }, { target: "Acme Ltd", rows: [["Memo", "Q3"]], hidden: 0 }],
    ["plumbing keys are left out", { _x: 1, idempotencyKey: "k", executionId: "e", id: "i", channel: "#ops" }, { target: "#ops", rows: [], hidden: 0 }],
    ["labels split camelCase, _ and -", { dueDate: "soon", "cost-centre": "R&D", is_urgent: true }, { target: null, rows: [["Due date", "soon"], ["Cost centre", "R&D"], ["Is urgent", "Yes"]], hidden: 0 }],
    ["seven arguments: six rows and one hidden", { a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7 }, { target: null, rows: [["A", "1"], ["B", "2"], ["C", "3"], ["D", "4"], ["E", "5"], ["F", "6"]], hidden: 1 }],
    ["three levels deep drops the third", { meta: { a: { b: { c: "deep" } }, ok: "yes" } }, { target: null, rows: [["Meta", "ok: yes"]], hidden: 0 }],
    ["a list of 4 shows all", { tags: ["a", "b", "c", "d"] }, { target: null, rows: [["Tags", "a, b, c, d"]], hidden: 0 }],
    ["a list of 5 shows 3 and a count", { tags: ["a", "b", "c", "d", "e"] }, { target: null, rows: [["Tags", "a, b, c, +2 more"]], hidden: 0 }],
    ["an object with a name and another e-mail", { owner: { name: "Grace", email: "grace@x.io" } }, { target: null, rows: [["Owner", "Grace <grace@x.io>"]], hidden: 0 }],
    ["white space collapses", { body: "  two\n\nlines  " }, { target: null, rows: [["Body", "two lines"]], hidden: 0 }],
  ])("%s", (_name, args, want) => {
    const got = argRows(args, texts);
    expect({ target: got.target, rows: got.rows.map((r) => [r.label, r.value]), hidden: got.hidden }).toEqual(want);
  });

  it("cuts a value to 160 characters with an ellipsis", () => {
    const value = argRows({ note: long }, texts).rows[0]!.value;
    expect(Array.from(value)).toHaveLength(160);
    expect(value.endsWith("…")).toBe(true);
  });
});

describe("waiting and decided", () => {
  const now = Date.parse("2026-05-01T12:00:00Z");
  const at = (s: number) => new Date(now - s * 1000).toISOString();
  it("keeps an approval decided 30 s ago waiting and moves one decided 61 s ago", () => {
    const list = [
      { id: "p", status: "pending" },
      { id: "a30", status: "approved", decidedAt: at(30) },
      { id: "d61", status: "denied", decidedAt: at(61) },
      { id: "x", status: "expired", decidedAt: at(5) },
    ];
    const { waiting, decided } = splitApprovals(list, now);
    expect(waiting.map((a) => a.id)).toEqual(["p", "a30"]);
    expect(decided.map((a) => a.id)).toEqual(["d61", "x"]);
    expect(splitApprovals(list, now + 31_000).waiting.map((a) => a.id)).toEqual(["p"]);
  });
});
