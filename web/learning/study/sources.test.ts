import { describe, expect, it } from "vitest";
import { isYouTubeVideo, linkTitle, setIcon, sourceLink } from "./sources";

describe("source links", () => {
  it.each([
    ["example.com/page", "https://example.com/page"],
    ["  http://Example.com  ", "http://example.com/"],
    ["https://en.wikipedia.org/wiki/Cell_(biology)", "https://en.wikipedia.org/wiki/Cell_(biology)"],
    ["example.com:8080/x", "https://example.com:8080/x"],
    ["two words.com", null],
    ["ftp://files.example.com/a", null],
    ["localhost:3000", null],
    ["intranet", null],
    ["javascript:alert(1)", null],
    ["", null],
  ])("%j → %j", (text, link) => expect(sourceLink(text)).toBe(link));

  it.each([
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ", true],
    ["https://youtube.com/shorts/dQw4w9WgXcQ", true],
    ["https://m.youtube.com/live/dQw4w9WgXcQ?feature=share", true],
    ["https://youtu.be/dQw4w9WgXcQ", true],
    ["https://www.youtube.com/@channel", false],
    ["https://www.youtube.com/watch", false],
    ["https://notyoutube.com/watch?v=dQw4w9WgXcQ", false],
  ])("%s is a video: %s", (link, video) => expect(isYouTubeVideo(link)).toBe(video));

  it("titles a link without its scheme and www., at most 120 characters", () => {
    expect(linkTitle("https://www.example.com/a")).toBe("example.com/a");
    expect(linkTitle("https://example.com/" + "x".repeat(200))).toHaveLength(120);
  });

  it.each([
    [{ emoji: "🧬", title: "Cells" }, "🧬"],
    [{ emoji: null, title: "élan" }, "É"],
    [{ emoji: "", title: "" }, "•"],
  ])("set icon %j → %s", (set, icon) => expect(setIcon(set)).toBe(icon));
});
