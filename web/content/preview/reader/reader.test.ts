import { describe, expect, it } from "vitest";
import { flattenOutline, fold, groupLines, searchPages, type TextLine, type TextRun } from "./text";
import { joinLines, mentionedFigures, paperShown, recognisePaper } from "./paper";

describe("lines from text runs", () => {
  it("joins runs near one baseline, adding a space only across a wide gap", () => {
    const runs: TextRun[] = [
      { str: "world", x: 160, y: 701, width: 40, size: 12 },
      { str: "Hello", x: 100, y: 700, width: 30, size: 12 },
      { str: "Next", x: 100, y: 680, width: 30, size: 12 },
      { str: "line", x: 130.5, y: 680, width: 20, size: 12 },
    ];
    expect(groupLines(runs, 3).map((l) => [l.text, l.page])).toEqual([["Hello world", 3], ["Nextline", 3]]);
  });
});

describe("search", () => {
  it("ignores case and accents and shows the words around each match", () => {
    const { hits } = searchPages(["Un RÉSUMÉ du café.", "", "resume"], "resume");
    expect(hits.map((h) => [h.page, h.match])).toEqual([[1, "RÉSUMÉ"], [3, "resume"]]);
    expect(hits[0]!.before).toBe("Un ");
    expect(hits[0]!.after).toBe(" du café.");
  });

  it("needs two characters and stops at 500 matches", () => {
    expect(searchPages(["aaaa"], "a").hits).toEqual([]);
    const { hits, more } = searchPages(Array.from({ length: 6 }, () => "ab ".repeat(100)), "ab");
    expect(hits).toHaveLength(500);
    expect(more).toBe(true);
  });

  it("folds one character to one, so matches keep their place", () => expect(fold("Ça ß ﬁ É")).toHaveLength("Ça ß ﬁ É".length));
});

it("reads the outline depth first, at most 200 entries", () => {
  const node = (title: string, items: unknown[] = []) => ({ title, dest: null, items: items as never });
  const outline = flattenOutline([node("1", [node("1.1", [node("1.1.1")])]), node("2")]);
  expect(outline.map((o) => [o.title, o.depth])).toEqual([["1", 0], ["1.1", 1], ["1.1.1", 2], ["2", 0]]);
  expect(flattenOutline(Array.from({ length: 300 }, (_, i) => node(String(i))))).toHaveLength(200);
});

describe("recognising a paper", () => {
  let y = 800;
  const line = (text: string, size: number, page = 1): TextLine => ({ text, size, page, x: 72, y: (y -= size * 1.4) });
  const body = (text: string, page = 1) => line(text, 10, page);
  const filler = (n: number, page: number) => Array.from({ length: n }, (_, i) => body(`Ordinary body text that fills the page, sentence ${i + 1} of it.`, page));
  const pages = (): TextLine[][] => {
    y = 800;
    const one = [
      line("Preprint. Under review.", 8),
      line("A Study of Small", 18),
      line("Things in Large Places", 18),
      line("Ada Lovelace1, Grace B. Hopper2 and Alan Turing*", 11),
      line("1University of Examples, 2Example Research Lab", 9),
      line("{ada,grace}@example.org 12345", 9),
      line("Abstract", 11),
      body("We look at small things in large places and find that they are often over-"),
      body("looked by those who study only the large ones; our method finds them all and"),
      body("counts them in a way that scales. Keywords do not end this, the next line does."),
      line("Keywords: small, large", 10),
      line("1 Introduction", 12),
      ...filler(10, 1),
    ];
    y = 800;
    const two = [line("2 Method", 12, 2), ...filler(6, 2), line("Figure 2: How the things are counted in each place.", 9, 2), line("and more words of the caption", 9, 2), line("2.1 Details", 11, 2), line("Table 1. The counts.", 9, 2), line("3 Conclusion", 12, 2), ...filler(3, 2)];
    y = 800;
    const three = [line("References", 12, 3), ...[1, 2, 3, 4].map((n) => line(`[${n}] B. Writer. ${"A long title about counting small things ".repeat(n === 4 ? 6 : 1)}Journal, 2019. More after the year.`, 9, 3)), line("A Appendix", 12, 3), line("[5] Not a reference at all, in the appendix.", 9, 3)];
    return [one, two, three];
  };

  it("finds title, authors, abstract, sections, figures and references", () => {
    const paper = recognisePaper(pages(), { pageCount: 3 })!;
    expect(paper.title).toBe("A Study of Small Things in Large Places");
    expect(paper.authors).toEqual(["Ada Lovelace", "Grace B. Hopper", "Alan Turing"]);
    expect(paper.abstract).toMatch(/^We look at small things.*often overlooked by those.*next line does\.$/);
    expect(paper.sections.map((s) => [s.title, s.page, s.depth])).toEqual([["1 Introduction", 1, 0], ["2 Method", 2, 0], ["2.1 Details", 2, 1], ["3 Conclusion", 2, 0], ["References", 3, 0], ["A Appendix", 3, 0]]);
    expect(paper.figures.map((f) => [f.label, f.caption, f.page])).toEqual([["Figure 2", "How the things are counted in each place. and more words of the caption", 2], ["Table 1", "The counts.", 2]]);
    expect(paper.references.map((r) => r.n)).toEqual([1, 2, 3, 4]);
    expect(paper.references[3]!.text.endsWith("Journal, 2019.")).toBe(true);
    expect(paperShown(paper)).toBe(true);
  });

  it("takes the PDF's outline for the sections when it has one", () => {
    const paper = recognisePaper(pages(), { outline: [{ title: "Intro", page: 1, depth: 0 }] })!;
    expect(paper.sections).toEqual([{ title: "Intro", page: 1, depth: 0 }]);
  });

  it("offers no Paper view for a page of plain text", () => {
    y = 800;
    expect(paperShown(recognisePaper([filler(20, 1)]))).toBe(false);
  });

  it("picks the mentioned figures in page order, at most four", () => {
    const paper = recognisePaper(pages())!;
    expect(mentionedFigures(paper, ["Table 1", "Fig. 2", "Figure 9"]).map((f) => f.label)).toEqual(["Figure 2", "Table 1"]);
  });

  it("mends words split at a line's end, not a dash before a capital", () => expect(joinLines(["a small over-", "look by Jean-", "Paul"])).toBe("a small overlook by Jean- Paul"));
});
