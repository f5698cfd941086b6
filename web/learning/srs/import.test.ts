import { describe, expect, it } from "vitest";
import { cardsFromCsv, htmlToText, importCards, parseAnki, parseDelimited, parseQuizlet } from "./import";

const faces = (r: { cards: { front_md: string; back_md: string }[] }) => r.cards.map((c) => [c.front_md, c.back_md]);

describe("Quizlet", () => {
  it.each<[string, string, string[][], number]>([
    ["a tab between term and definition", "Chloroplast\tWhere photosynthesis happens", [["Chloroplast", "Where photosynthesis happens"]], 0],
    ["\" - \" on every line splits at the first only", "ATP - energy - the currency\nDNA - genes", [["ATP", "energy - the currency"], ["DNA", "genes"]], 0],
    ["\";\" between cards on one line", "a,1;b,2;c,3", [["a", "1"], ["b", "2"], ["c", "3"]], 0],
    ["lines without a term or a definition are skipped", "a\tone\n\tno term\nno definition\t\r\nb\ttwo", [["a", "one"], ["b", "two"]], 2],
  ])("%s", (_name, text, want, skipped) => {
    const r = parseQuizlet(text);
    expect(faces(r)).toEqual(want);
    expect(r.skipped).toBe(skipped);
    expect(r.warnings).toEqual(skipped ? [{ unit: "line", count: skipped }] : []);
  });

  it("takes separators by name or as a literal with escapes", () => {
    expect(faces(parseQuizlet("a=1|b=2", "|", "="))).toEqual([["a", "1"], ["b", "2"]]);
    expect(faces(importCards("quizlet", "a\t1;;b\t2", "semicolon"))).toEqual([["a", "1"], ["b", "2"]]);
  });
});

describe("Anki", () => {
  it("reads the header lines, semicolon rows, tags, and strips HTML", () => {
    const text = "#separator:semicolon\n#html:true\n#tags column:3\n<b>Mitochondria</b>;Makes <i>ATP</i><br>in cells;bio cell\n\"Quoted; front\";back;\nonly one field\n;empty first\n";
    const r = parseAnki(text);
    expect(faces(r)).toEqual([["Mitochondria", "Makes ATP\nin cells"], ["Quoted; front", "back"]]);
    expect(r.cards[0]!.tags).toEqual(["bio", "cell"]);
    expect(r.warnings).toEqual([{ unit: "note", count: 2 }]);
  });

  it("keeps hostile markup written as entities as text, with HTML cleaning on or off", () => {
    const hostile = "&lt;img src=x onerror=alert(1)&gt;";
    expect(parseAnki(`Front\t${hostile}`).cards[0]!.back_md).toBe("<img src=x onerror=alert(1)>");
    expect(parseAnki(`#html:false\nFront\t${hostile}`).cards[0]!.back_md).toBe(hostile);
  });

  it.each([
    ["<div>one</div><div>two</div>", "one\ntwo"],
    ["a<br/><br><br><br>b", "a\n\nb"],
    ["&amp;lt;b&amp;gt;", "&lt;b&gt;"],
    ["&#65;&#x42;&nbsp;&quot;&apos;&#39;&bogus;&#0;", "AB \"''&bogus;&#0;"],
    ["<script>x</script>y", "xy"],
    ["<li>1</li><li>2</li>", "1\n2"],
  ])("htmlToText(%j) is %j", (html, text) => expect(htmlToText(html)).toBe(text));
});

describe("CSV", () => {
  it.each<[string, string, string[][], number]>([
    ["a header names the columns", "tags,Question,Answer\nbio,What makes ATP?,Mitochondria\n", [["What makes ATP?", "Mitochondria"]], 0],
    ["without a header, the first two columns", "a,1\r\nb,2\r\n", [["a", "1"], ["b", "2"]], 0],
    ["quoted fields with commas, line breaks and \"\"", '"x, y","say ""hi""\nthen go"\n', [["x, y", 'say "hi"\nthen go']], 0],
    ["a byte-order mark and blank rows", "\uFEFFfront,back\n\n,\nok,yes\nno back,\n", [["ok", "yes"]], 1],
  ])("%s", (_name, text, want, skipped) => {
    const r = cardsFromCsv(text);
    expect(faces(r)).toEqual(want);
    expect(r.skipped).toBe(skipped);
  });

  it("reads tags from a tags column", () => expect(cardsFromCsv("front,back,tags\na,b,x y\n").cards[0]!.tags).toEqual(["x", "y"]));
});

describe("delimited reading", () => {
  it.each<[string, string, string[][]]>([
    ["a,b\nc,d", ",", [["a", "b"], ["c", "d"]]],
    ["a,b\r\nc,d\r\n", ",", [["a", "b"], ["c", "d"]]],
    ["a;b\rc;d", ";", [["a", "b"], ["c", "d"]]],
    ['"a""b",c', ",", [['a"b', "c"]]],
    ["a,", ",", [["a", ""]]],
    ["\uFEFFx\ty", "\t", [["x", "y"]]],
  ])("%j by %j", (text, sep, rows) => expect(parseDelimited(text, sep)).toEqual(rows));
});
