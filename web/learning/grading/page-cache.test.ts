import { describe, expect, it } from "vitest";
import { PageCache, pagesForQuestion, type PageSource } from "./page-cache";

function counting(fail = 0) {
  const calls: string[] = [];
  let failures = fail;
  const source: PageSource = {
    blob: async (key) => {
      calls.push("blob:" + key);
      if (failures-- > 0) throw new Error("offline");
      return new Blob(["x"], { type: key.endsWith(".pdf") ? "application/pdf" : "image/png" });
    },
    fetch: async (url) => {
      calls.push("fetch:" + url);
      return new Response("x", { status: 200 });
    },
    objectUrl: () => "blob:" + calls.length,
  };
  return { calls, cache: new PageCache(source) };
}

describe("the page cache", () => {
  it("loads a page once for two views, with one object address", async () => {
    const { calls, cache } = counting();
    const [a, b] = await Promise.all([cache.loadPage({ blob: "k/1.png" }), cache.loadPage({ blob: "k/1.png" })]);
    expect(calls).toEqual(["blob:k/1.png"]);
    expect(a.src).toBe(b.src);
  });

  it("keeps no failure: a retry loads again", async () => {
    const { calls, cache } = counting(1);
    await expect(cache.loadPage({ blob: "k/1.png" })).rejects.toThrow("offline");
    await expect(cache.loadPage({ blob: "k/1.png" })).resolves.toMatchObject({ pdf: false });
    expect(calls).toHaveLength(2);
  });

  it("uses a page's url only over https; anything else goes through the blob route", async () => {
    const { calls, cache } = counting();
    await cache.loadPage({ blob: "k/a.png", url: "https://cdn.example/a.png" });
    await cache.loadPage({ blob: "k/b.png", url: "http://cdn.example/b.png" });
    await cache.loadPage({ blob: "k/c.png", url: "javascript:alert(1)" });
    expect(calls).toEqual(["fetch:https://cdn.example/a.png", "blob:k/b.png", "blob:k/c.png"]);
  });

  it("prefetches the first four pages that are not PDFs", async () => {
    const { calls, cache } = counting();
    cache.prefetchPages(["1.png", "2.pdf", "3.png", "4.png", "5.png", "6.png"].map((blob) => ({ blob })));
    await Promise.resolve();
    expect(calls).toEqual(["blob:1.png", "blob:3.png", "blob:4.png", "blob:5.png"]);
  });
});

describe("pagesForQuestion", () => {
  const marked = [{ blob: "1", questionIds: ["q1"] }, { blob: "2", questionIds: ["q2"] }];
  it.each([
    ["its own pages and the unmarked ones", [...marked, { blob: "3" }], "q1", [1, 3]],
    ["all pages when none match", marked, "q9", [1, 2]],
  ])("%s", (_, pages, q, want) => {
    expect(pagesForQuestion(pages, q).map((x) => x.n)).toEqual(want);
  });
});
