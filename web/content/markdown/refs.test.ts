import { describe, expect, it } from "vitest";
import { markdownUrl, mediaJobPercent, mediaStreamPath, parseDownloadRef, parseFileRef, parseTitleRef, subtitleLang, toWebVtt, youtubeEmbedUrl } from "./refs";

const FILE = "f_abcdefghijklmnopqrst";
const link = (href: string) => markdownUrl(href, "href", { tagName: "a" });
const image = (src: string) => markdownUrl(src, "src", { tagName: "img" });

describe("link and image addresses", () => {
  it.each([
    ["https://example.com/a?b#c", "https://example.com/a?b#c"],
    ["mailto:me@example.com", "mailto:me@example.com"],
    ["#section", "#section"],
    ["/app/files", "/app/files"],
    [`ambrel-file:${FILE}#page=3`, `ambrel-file:${FILE}#page=3`],
    ["ambrel-media:%2Fdata%2Fclip.mp4", "ambrel-media:%2Fdata%2Fclip.mp4"],
    ["ambrel-download:m_0123456789", "ambrel-download:m_0123456789"],
    ["ambrel-title:w_abcdef0123", "ambrel-title:w_abcdef0123"],
    ["ferolt-quiz:0c6f3a52-8a3e-4a5b-9d7c-1f2e3d4c5b6a", "ferolt-quiz:0c6f3a52-8a3e-4a5b-9d7c-1f2e3d4c5b6a"],
    ["javascript:alert(1)", ""],
    ["JaVaScRiPt:alert(1)", ""],
    ["java\tscript:alert(1)", ""],
    ["data:text/html,<script>alert(1)</script>", ""],
    ["vbscript:x", ""],
    ["file:///etc/passwd", ""],
    ["//evil.example/x", ""],
    ["/\\evil.example", ""],
    ["relative/page.html", ""],
    ["ambrel-file:f_short", ""],
    [`ambrel-file:${FILE}#page=0`, ""],
    ["ambrel-media:relative%2Fpath", ""],
    ["ambrel-media:%2Fa%2F..%2F..%2Fetc", ""],
    ["ferolt-quiz:not-an-id", ""],
    // A link written into a reply never acts on arrival.
    ["/app?s=c1&approve=req_1&choice=once", "/app?s=c1"],
    ["/app/devices?pair=ABCD-1234#top", "/app/devices#top"],
    ["/app?q=hi&send=1&qn=n", "/app?q=hi"],
    ["https://example.com/app?approve=x", "https://example.com/app?approve=x"],
  ])("link %j → %j", (href, expected) => {
    expect(link(href)).toBe(expected);
  });

  it.each([
    [`ambrel-file:${FILE}`, true],
    ["https://img.example/a.png", true],
    ["/avatar.png", true],
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/svg+xml;base64,PHN2Zz4=", true],
    ["data:image/svg+xml,<svg onload=alert(1)>", false],
    ["data:text/html;base64,PHNjcmlwdD4=", false],
    ["javascript:alert(1)", false],
    ["http:/\\evil", false],
    ["mailto:a@b.c", false],
    ["img/plot.png", true],
    ["./figures/a.png", true],
    ["../up.png?v=2", true],
    ["//evil.example/a.png", false],
    ["\\\\evil.example\\a.png", false],
    ["figures\\a.png", false],
    ["vbscript:x", false],
  ])("image %j allowed: %j", (src, ok) => {
    expect(image(src) !== "").toBe(ok);
  });

  it("other attributes are never kept", () => {
    expect(markdownUrl("https://x.test", "cite", { tagName: "blockquote" })).toBe("");
  });
});

describe("product references", () => {
  it("reads file, download and title references", () => {
    expect(parseFileRef(`ambrel-file:${FILE}`)).toEqual({ id: FILE, page: null });
    expect(parseFileRef(`ambrel-file:${FILE}#p=12`)).toEqual({ id: FILE, page: 12 });
    expect(parseFileRef(`ambrel-file:${FILE}#page=100000`)).toBeNull();
    expect(parseDownloadRef("ambrel-download:m_0a1b2c3d4e")).toBe("m_0a1b2c3d4e");
    expect(parseDownloadRef("ambrel-download:m_0a1b")).toBeNull();
    expect(parseTitleRef("ambrel-title:w_0a1b2c3d4e")).toBe("w_0a1b2c3d4e");
    expect(mediaStreamPath(`ambrel-file:${FILE}`)).toBe(`/ambrel-cloud/files/${FILE}`);
    expect(mediaStreamPath("ambrel-media:%2Fhome%2Fme%2Ffilm.mkv")).toBe("/home/me/film.mkv");
    expect(mediaStreamPath("ambrel-media:%E0%A4%A")).toBeNull();
  });

  it("embeds only 11-character video ids", () => {
    expect(youtubeEmbedUrl("dQw4w9WgXcQ")).toBe("https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&rel=0");
    expect(youtubeEmbedUrl("dQw4w9WgXcQ&x=1")).toBeNull();
    expect(youtubeEmbedUrl("../../evil")).toBeNull();
  });

  it.each([
    [{ state: "done" }, 100],
    [{ state: "converting", progress: { convertPct: 41.6 } }, 42],
    [{ state: "downloading", progress: { total: 200, downloaded: 50 } }, 25],
    [{ state: "downloading", progress: {}, stream: { size: 1000, buffered: 999 } }, 100],
    [{ state: "downloading", progress: { pct: 0.5 } }, 50],
    [{ state: "downloading", progress: { total: 0 } }, 0],
    [null, 0],
  ])("download progress of %j is %j%", (job, pct) => {
    expect(mediaJobPercent(job)).toBe(pct);
  });

  it("turns SubRip into WebVTT and reads the language from the file name", () => {
    const srt = "\uFEFF1\r\n00:00:01,500 --> 00:00:03,000\r\nHello\r\n\r\n2\r\n00:00:04,000 --> 00:00:05,250\r\nWorld\r\n";
    expect(toWebVtt(srt)).toBe("WEBVTT\n\n1\n00:00:01.500 --> 00:00:03.000\nHello\n\n2\n00:00:04.000 --> 00:00:05.250\nWorld\n");
    expect(toWebVtt("WEBVTT\n\n00:01.000 --> 00:02.000\nHi")).toBe("WEBVTT\n\n00:01.000 --> 00:02.000\nHi");
    expect([subtitleLang("film.pt-BR.srt"), subtitleLang("film.en.vtt"), subtitleLang("film.srt"), subtitleLang("film.en.mp4")]).toEqual(["pt-BR", "en", null, null]);
  });
});
