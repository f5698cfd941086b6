// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { makeDeflatedZip, makeEpub } from "../../../../tests/fakes/service/src/files/documents";
import { makePng } from "../../../../tests/fakes/service/src/files/makers";
import { openBook, resolveHref } from "./book";
import { chapterDocument, cleanCss } from "./chapter";
import { BookArchive, UnsupportedBook } from "./unzip";

const bytes = (b: Buffer) => new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
const look = { size: 110, dark: false };

describe("reading a book's entries", () => {
  it("inflates deflated entries and reads stored ones", async () => {
    const archive = new BookArchive(bytes(makeDeflatedZip([{ name: "a.txt", data: Buffer.from("hello ".repeat(100)) }, { name: "b.txt", data: Buffer.from("plain"), store: true }])));
    expect(await archive.text("a.txt")).toBe("hello ".repeat(100));
    expect(await archive.text("b.txt")).toBe("plain");
    expect(await archive.read("missing")).toBeNull();
  });

  it("refuses an entry that swells past its limit, whatever its record claims", async () => {
    const bomb = makeDeflatedZip([{ name: "x.xhtml", data: Buffer.alloc(3_000_000, 0x20), declared: 100 }]);
    const archive = new BookArchive(bytes(bomb), { entry: 1_000_000, book: 10_000_000 });
    await expect(archive.read("x.xhtml")).rejects.toBeInstanceOf(UnsupportedBook);
  });

  it("refuses once the book's entries together pass the book's limit, counting an entry read twice once", async () => {
    const entries = ["a", "b", "c"].map((name) => ({ name, data: Buffer.alloc(400_000, 0x41) }));
    const archive = new BookArchive(bytes(makeDeflatedZip(entries)), { entry: 1_000_000, book: 1_000_000 });
    await archive.read("a");
    await archive.read("a");
    await archive.read("b");
    await expect(archive.read("c")).rejects.toBeInstanceOf(UnsupportedBook);
  });

  it("refuses a packing it does not know", async () => {
    const zip = makeDeflatedZip([{ name: "a", data: Buffer.from("x") }]);
    zip.writeUInt16LE(12, zip.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02])) + 10); // bzip2 in the directory
    await expect(new BookArchive(bytes(zip)).read("a")).rejects.toBeInstanceOf(UnsupportedBook);
  });
});

describe("a book's structure", () => {
  it("reads title, author, chapters in reading order and the nav document's contents", async () => {
    const book = await openBook(new BookArchive(bytes(makeEpub({ image: makePng(4, 4, () => [1, 2, 3]) }))));
    expect(book.title).toBe("A Small Book");
    expect(book.author).toBe("Ada Writer");
    expect(book.chapters.map((c) => c.path)).toEqual(["OEBPS/ch1.xhtml", "OEBPS/ch2.xhtml"]);
    expect(book.toc.map((e) => [e.title, e.path])).toEqual([["The Beginning", "OEBPS/ch1.xhtml"], ["The End", "OEBPS/ch2.xhtml"]]);
  });

  it("names a missing package file", async () => {
    const zip = makeDeflatedZip([{ name: "mimetype", data: Buffer.from("application/epub+zip"), store: true }]);
    await expect(openBook(new BookArchive(bytes(zip)))).rejects.toThrow("this EPUB has no package file");
  });

  it.each([
    ["OEBPS/text/ch1.xhtml", "../images/a%20b.png", "OEBPS/images/a b.png", ""],
    ["OEBPS/ch1.xhtml", "ch2.xhtml#end", "OEBPS/ch2.xhtml", "end"],
    ["OEBPS/ch1.xhtml", "#note", "OEBPS/ch1.xhtml", "note"],
  ])("resolves %s + %s", (base, href, path, fragment) => expect(resolveHref(base, href)).toEqual({ path, fragment }));

  it("leaves web links outside the book", () => expect(resolveHref("a.xhtml", "https://example.com/")).toBeNull());
});

describe("a chapter made safe", () => {
  it("drops scripts and handlers, inlines the book's pictures and marks links to chapters", async () => {
    const book = await openBook(new BookArchive(bytes(makeEpub({ script: true, image: makePng(4, 4, () => [1, 2, 3]) }))));
    const html = await chapterDocument(book.archive, "OEBPS/ch1.xhtml", look);
    expect(html).not.toMatch(/<script|onclick/i);
    expect(html).toMatch(/<img [^>]*src="data:image\/png;base64,/);
    expect(html).toContain('data-book-path="OEBPS/ch2.xhtml"');
    expect(html).toContain('data-book-fragment="end"');
    const second = await chapterDocument(book.archive, "OEBPS/ch2.xhtml", look);
    expect(second).toContain('href="https://example.com/"');
  });

  it("keeps no imports or outside addresses in style sheets", () => {
    expect(cleanCss('@import "x.css"; p { background: url(http://x.test/a.png); color: red }')).toBe(" p { background: none; color: red }");
  });
});
