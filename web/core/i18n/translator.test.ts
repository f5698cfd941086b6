import { Fragment, createElement, isValidElement, type ReactElement, type ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";
import { createTranslator, mergeMessages, type Messages } from "./translator";

const catalogue: Messages = {
  app: {
    files: {
      count: "{count, plural, one {# file} other {# files}}",
      countZero: "{count, plural, =0 {none} one {# file} other {# files}}",
      left: "{count, plural, offset:1 =0 {nobody} =1 {{who}} one {{who} and # other} other {{who} and # others}}",
      badOffset: "{count, plural, offset:x one {# file} other {# files}}",
      kind: "{kind, select, pdf {PDF document} image {Picture} other {File}}",
      noOther: "[{kind, select, pdf {PDF}}]",
      pluralNoOther: "[{count, plural, one {one}}]",
      nested: "{count, plural, other {{kind, select, pdf {# PDFs} other {# items}}}}",
      size: "{n, number} bytes",
    },
    greet: "Hello {name}",
    apostrophes: "It’s {name}'s turn, not '{name}', and '' stays one",
    plain: "Don''t parse me",
    hello: "Hello <b>{who}</b>",
    link: "Read the <link>terms</link> and <link>privacy</link>.<br/>Done",
    broken: "Bad {count, plural, one {x}",
    list: ["a", "b"],
  },
};

const fmt = (locale: string, key: string, params?: Record<string, unknown>) =>
  createTranslator(locale, catalogue, "app", { onMissing: () => {} })(key, params);

describe("message syntax", () => {
  it.each([
    // plural categories and "#", in the locale's number format
    ["en", "files.count", { count: 1 }, "1 file"],
    ["en", "files.count", { count: 1500 }, "1,500 files"],
    ["de", "files.count", { count: 1500 }, "1.500 files"],
    ["en", "files.count", { count: 0 }, "0 files"],
    ["en", "files.count", {}, "0 files"], // missing count is 0
    ["en", "files.count", { count: "2" }, "2 files"], // text counts as its number
    ["fr", "files.count", { count: 1.5 }, "1,5 file"], // French "one" covers 0 ≤ n < 2
    ["en", "files.countZero", { count: 0 }, "none"], // "=0" wins over the category
    ["en", "files.countZero", { count: 1 }, "1 file"],
    // offset: exact cases use the value, categories and "#" use value − offset
    ["en", "files.left", { count: 1, who: "Ann" }, "Ann"],
    ["en", "files.left", { count: 2, who: "Ann" }, "Ann and 1 other"],
    ["en", "files.left", { count: 4, who: "Ann" }, "Ann and 3 others"],
    ["en", "files.badOffset", { count: 1 }, "1 file"], // a non-numeric offset counts as 0
    ["en", "files.badOffset", { count: 3 }, "3 files"],
    // select
    ["en", "files.kind", { kind: "pdf" }, "PDF document"],
    ["en", "files.kind", { kind: "zip" }, "File"],
    ["en", "files.kind", {}, "File"],
    ["en", "files.kind", { kind: "constructor" }, "File"],
    ["en", "files.noOther", { kind: "zip" }, "[]"], // no case and no "other": nothing
    ["en", "files.pluralNoOther", { count: 5 }, "[]"],
    // "#" belongs to the plural only, not to a select nested inside it
    ["en", "files.nested", { count: 3, kind: "pdf" }, "# PDFs"],
    // numbers
    ["en", "files.size", { n: 12345.5 }, "12,345.5 bytes"],
    ["en", "files.size", { n: "lots" }, "lots bytes"],
    ["en", "files.size", {}, "{n} bytes"],
    // missing or null params stay as written
    ["en", "greet", {}, "Hello {name}"],
    ["en", "greet", { name: null }, "Hello {name}"],
    ["en", "greet", { name: 0 }, "Hello 0"],
    ["en", "greet", { name: false }, "Hello false"],
    // escapes: ICU apostrophes inside messages with arguments; messages without "{" are as written
    ["en", "apostrophes", { name: "Bo" }, "It’s Bo's turn, not {name}, and ' stays one"],
    ["en", "plain", {}, "Don''t parse me"],
    // t never reads tags
    ["en", "hello", { who: "Ann" }, "Hello <b>Ann</b>"],
    // a text that does not parse is shown as written
    ["en", "broken", { count: 1 }, "Bad {count, plural, one {x}"],
  ])("%s %s %j → %s", (locale, key, params, expected) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(fmt(locale, key, params)).toBe(expected);
    error.mockRestore();
  });
});

const html = (node: ReactNode) => renderToStaticMarkup(createElement(Fragment, null, node));

describe("rich text", () => {
  const t = createTranslator("en", catalogue, "app");

  it("turns named tags into elements and keeps unknown tags as text", () => {
    const bold = (chunks: ReactNode[]) => createElement("b", null, ...chunks);
    expect(html(t.rich("hello", { who: "Ann", b: bold }))).toBe("Hello <b>Ann</b>");
    // without a `b` value the literal tags stay around the name (escaped, never markup)
    expect(html(t.rich("hello", { who: "Ann" }))).toBe("Hello &lt;b&gt;Ann&lt;/b&gt;");
    expect(t.rich("hello", { who: "Ann" })).toBe("Hello <b>Ann</b>");
  });

  it("reads tags only in the message, never inside argument values", () => {
    const bold = (chunks: ReactNode[]) => createElement("b", null, ...chunks);
    expect(html(t.rich("hello", { who: "<b>x</b>", b: bold }))).toBe("Hello <b>&lt;b&gt;x&lt;/b&gt;</b>");
  });

  it("passes each tag's pieces to its function, and replaces self-closing tags by value", () => {
    const link = (chunks: ReactNode[]) => createElement("a", { href: "/x" }, ...chunks);
    const out = t.rich("link", { link, br: createElement("br") });
    expect(html(out)).toBe('Read the <a href="/x">terms</a> and <a href="/x">privacy</a>.<br/>Done');
    expect(isValidElement(out) && (out as ReactElement).type === Fragment).toBe(true);
  });

  it.each([
    ["<b>open", "&lt;b&gt;open"], // left open: opening text, then content
    ["a</b>b", "a&lt;/b&gt;b"], // closing without opening
    // "</i>" is not the innermost open tag, so it stays text; <i> is then left open
    ["<i><b>x</i></b>", "&lt;i&gt;<b>x&lt;/i&gt;</b>"],
    ["<1b>x", "&lt;1b&gt;x"], // not a tag name
  ])("malformed markup %s", (message, expected) => {
    const wrap = (tag: string) => (chunks: ReactNode[]) => createElement(tag, null, ...chunks);
    const tr = createTranslator("en", { m: message }, "");
    expect(html(tr.rich("m", { b: wrap("b"), i: wrap("i") }))).toBe(expected);
  });

  it("answers a single piece as itself", () => {
    const tr = createTranslator("en", { m: "<x/>" }, "");
    const el = createElement("hr");
    expect(tr.rich("m", { x: el })).toBe(el);
  });
});

describe("translator", () => {
  it("reports a missing key once per lookup and answers the full key", () => {
    const onMissing = vi.fn();
    const t = createTranslator("de", catalogue, "app.files", { onMissing });
    expect(t("nope")).toBe("app.files.nope");
    expect(onMissing).toHaveBeenCalledWith("app.files.nope", "de");
    // a sub-tree or a list is not a message
    expect(t.sub("")("count")).toBe("0 files");
    expect(createTranslator("en", catalogue, "", { onMissing })("app.list")).toBe("app.list");
    expect(onMissing).toHaveBeenCalledTimes(2);
  });

  it("logs missing keys to the console by default", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    createTranslator("fr", catalogue, "app")("gone");
    expect(error).toHaveBeenCalledWith('[i18n] missing message "app.gone" (fr)');
    error.mockRestore();
  });

  it("offers raw, has, format, sub and its locale and namespace", () => {
    const t = createTranslator("en", catalogue, "app", { onMissing: () => {} });
    expect(t.raw("list")).toEqual(["a", "b"]);
    expect(t.raw("greet")).toBe("Hello {name}");
    expect(t.raw("nothing")).toBeUndefined();
    expect(t.has("files")).toBe(true);
    expect(t.has("files.nope")).toBe(false);
    expect(t.format("{n, plural, one {# day} other {# days}}", { n: 2 })).toBe("2 days");
    const files = t.sub("files");
    expect(files("count", { count: 2 })).toBe("2 files");
    expect([files.locale, files.namespace]).toEqual(["en", "app.files"]);
  });

  it("answers aliased keys from their full key, in sub-translators too", () => {
    const messages = { app: { a: { cloud: "Cloud", x: { cloud: "Other" } }, b: { label: "Server" } } };
    const t = createTranslator("en", messages, "app.a", { aliases: { "app.a.cloud": "app.b.label" } });
    expect([t("cloud"), t("x.cloud")]).toEqual(["Server", "Other"]);
    const app = createTranslator("en", messages, "app", { aliases: { "app.a.cloud": "app.b.label" } });
    expect([app.sub("a")("cloud"), app("a.cloud"), app.sub("a").sub("x")("cloud")]).toEqual(["Server", "Server", "Other"]);
  });
});

describe("mergeMessages", () => {
  it("lays a translation over English: objects merge, texts and lists replace", () => {
    const en: Messages = { app: { a: "A", b: { c: "C", d: "D" }, l: ["1", "2"] }, auth: { x: "X" } };
    const de: Messages = { app: { b: { c: "Ce" }, l: ["eins"] } };
    expect(mergeMessages(en, de)).toEqual({ app: { a: "A", b: { c: "Ce", d: "D" }, l: ["eins"] }, auth: { x: "X" } });
    expect(en).toEqual({ app: { a: "A", b: { c: "C", d: "D" }, l: ["1", "2"] }, auth: { x: "X" } });
  });

  it("shows English for a key the German catalogue lacks", () => {
    const merged = mergeMessages({ app: { hi: "Hello", bye: "Goodbye" } }, { app: { hi: "Hallo" } });
    const t = createTranslator("de", merged, "app");
    expect([t("hi"), t("bye")]).toEqual(["Hallo", "Goodbye"]);
  });

  it("keeps a key named __proto__ an ordinary key", () => {
    const merged = mergeMessages({}, JSON.parse('{"__proto__": {"polluted": "yes"}}') as Messages);
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("values in right-to-left sentences", () => {
  const messages = { app: { sent: "أرسلت {file} ({pages, number} صفحة)", tagged: "افتح <b>{file}</b>" } } as unknown as Messages;
  it("isolates a text value in Arabic and leaves numbers and left-to-right locales be", () => {
    const ar = createTranslator("ar", messages);
    expect(ar("app.sent", { file: "report.pdf", pages: 42 })).toBe(`أرسلت \u2068report.pdf\u2069 (${new Intl.NumberFormat("ar").format(42)} صفحة)`);
    const html = renderToStaticMarkup(createElement(Fragment, null, ar.rich("app.tagged", { file: "a.txt", b: (c: ReactNode) => createElement("b", null, c) })));
    expect(html).toBe("افتح <b>\u2068a.txt\u2069</b>");
    const de = createTranslator("de", { app: { sent: "{file} gesendet" } } as unknown as Messages);
    expect(de("app.sent", { file: "report.pdf" })).toBe("report.pdf gesendet");
  });
});
