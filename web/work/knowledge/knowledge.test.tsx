// The pure parts of the knowledge pages: the paste readers, the upload queue's checks and the
// answer's small Markdown.

import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { readPaste, type PasteProvider } from "./paste";
import { queueFiles } from "./uploads";
import { AnswerText, parseAnswer } from "./reader";

describe("paste readers", () => {
  const FOLDER = "https://drive.google.com/drive/folders/1AbCdEfGhIjK";
  const FILE = "https://docs.google.com/document/d/1ZyXwVuTsRqP/edit";
  it.each<[PasteProvider, string, Record<string, unknown> | null]>([
    ["drive", `${FOLDER}, 0BxYz_-12345`, { folderIds: ["1AbCdEfGhIjK", "0BxYz_-12345"] }],
    ["drive", `${FOLDER}\n${FILE}`, { fileIds: ["1AbCdEfGhIjK", "1ZyXwVuTsRqP"] }],
    ["drive", "short", null],
    ["slack", "C0123ABCD https://acme.slack.com/archives/C99887766", { channelIds: ["C0123ABCD", "C99887766"] }],
    ["slack", "general", null],
    ["slack", "xC0123ABCD", null],
    ["github", "acme", { org: "acme" }],
    ["github", "acme/robot-os, https://github.com/acme/site.git", { repos: ["acme/robot-os", "acme/site"] }],
    ["github", "acme beta", null],
    ["confluence", "ENG, OPS", { spaceKeys: ["ENG", "OPS"] }],
    ["jira", "PLAT CORE_2", { projectKeys: ["PLAT", "CORE_2"] }],
    ["jira", "PLAT plat", null],
    ["linear", "team-1", { teamIds: ["team-1"] }],
    ["web", "https://acme.com/sitemap.xml", { sitemapUrl: "https://acme.com/sitemap.xml" }],
    ["web", "https://acme.com/a https://acme.com/sitemap.xml", { urls: ["https://acme.com/a", "https://acme.com/sitemap.xml"] }],
    ["web", "http://acme.com/a", null],
    ["notion", "https://www.notion.so/acme/Team-wiki-0123456789abcdef0123456789abcdef?pvs=4", { rootPageId: "0123456789abcdef0123456789abcdef" }],
    ["notion", "https://notion.so/01234567-89ab-cdef-0123-456789abcdef", { rootPageId: "0123456789abcdef0123456789abcdef" }],
    ["notion", "https://notion.so/0123456789abcdef0123456789abcdef/more", null],
    ["confluence", "  ,  ", null],
  ])("%s %j", (provider, text, config) => {
    expect(readPaste(provider, text)?.config ?? null).toEqual(config);
  });
  it("labels count what they read", () => {
    expect(readPaste("drive", `${FOLDER} ${FILE}`)?.label).toBe("2 files");
    expect(readPaste("slack", "C0123ABCD")?.label).toBe("1 channel");
  });
});

describe("the upload queue", () => {
  const file = (name: string, size: number, lastModified = 1) => new File([new Uint8Array(size)], name, { lastModified });
  it("refuses a wrong type, an empty file and one byte over 20 MB, naming them; takes report.PDF", () => {
    const { queue, refused } = queueFiles([], [file("notes.exe", 3), file("blank.txt", 0), file("big.csv", 20_971_521), file("ok.csv", 20_971_520), file("report.PDF", 4), file("archive.tar.md", 2)]);
    expect(queue.map((f) => f.name)).toEqual(["ok.csv", "report.PDF", "archive.tar.md"]);
    expect(refused).toEqual([
      { kind: "type", name: "notes.exe" },
      { kind: "empty", name: "blank.txt" },
      { kind: "size", name: "big.csv" },
    ]);
  });
  it("takes 20 and says once that the rest are too many; the same file is never queued twice", () => {
    const drop = Array.from({ length: 22 }, (_, i) => file(`f${i}.md`, 1));
    const first = queueFiles([], drop);
    expect(first.queue).toHaveLength(20);
    expect(first.refused).toEqual([{ kind: "count" }]);
    const again = queueFiles([file("a.md", 1)], [file("a.md", 1), file("a.md", 1, 2)]);
    expect(again.queue.map((f) => f.lastModified)).toEqual([1, 2]);
    expect(again.refused).toEqual([]);
  });
});

describe("the answer's Markdown", () => {
  const html = (md: string, cited = [1, 2]) => renderToStaticMarkup(<AnswerText md={md} cited={new Set(cited)} cite={(n) => <a href={`#s${n}`}>{n}</a>} />);
  it("draws paragraphs, lists, bold, code and only the marks the answer cites", () => {
    expect(html("Here is **bold** and `x < y` [1].\n\n- one [2]\n- two [3]")).toBe(
      '<div data-answer-text=""><p>Here is <strong>bold</strong> and <code>x &lt; y</code> <span><a href="#s1">1</a></span>.</p><ul><li>one <span><a href="#s2">2</a></span></li><li>two [3]</li></ul></div>',
    );
  });
  it("a line not starting with - keeps the block a paragraph; HTML in the answer is text", () => {
    expect(parseAnswer("- a\nb", new Set())).toEqual([{ kind: "p", parts: [{ kind: "text", text: "- a b" }] }]);
    expect(html('<img src=x onerror="alert(1)"> **<b>**')).toBe('<div data-answer-text=""><p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt; <strong>&lt;b&gt;</strong></p></div>');
  });
  it("an unclosed mark stays text and the scan stays quick", () => {
    const long = "**" + "a*".repeat(50_000);
    const start = performance.now();
    expect(parseAnswer(long, new Set())[0]).toEqual({ kind: "p", parts: [{ kind: "text", text: long }] });
    expect(performance.now() - start).toBeLessThan(500);
  });
});
