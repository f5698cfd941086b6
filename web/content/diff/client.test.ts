import { afterEach, describe, expect, it, vi } from "vitest";
import type { DiffFile } from "./parse";

/** A stand-in worker: records what the page posts and lets the test answer or fail. */
class FakeWorker {
  static made: FakeWorker[] = [];
  posted: { id: number; text: string }[] = [];
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: { message: string; preventDefault(): void }) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(m: { id: number; text: string }) {
    this.posted.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data });
  }
}

const file = (path: string): DiffFile => ({ path, status: "modified", binary: false, hunks: [], additions: 0, deletions: 0, head: [] });
const DIFF = "diff --git a/a.py b/a.py\n--- a/a.py\n+++ b/a.py\n@@ -1 +1 @@\n-x = 1\n+def f(): pass\n";

/** A fresh client module (it keeps its worker for the page's life) with the stand-in in place. */
async function client() {
  FakeWorker.made = [];
  vi.stubGlobal("Worker", FakeWorker);
  vi.resetModules();
  return import("./client");
}

afterEach(() => vi.resetModules());

describe("the diff worker's client", () => {
  it("makes one worker and resolves each diff by its own id", async () => {
    const { highlightDiff } = await client();
    const one = highlightDiff("one");
    const two = highlightDiff("two");
    const [w] = FakeWorker.made;
    expect(FakeWorker.made).toHaveLength(1);
    expect(w!.posted).toEqual([
      { id: 1, text: "one" },
      { id: 2, text: "two" },
    ]);
    w!.answer({ id: 2, files: [file("two.ts")] });
    w!.answer({ id: 1, files: [file("one.ts")] });
    expect((await one)[0]!.path).toBe("one.ts");
    expect((await two)[0]!.path).toBe("two.ts");
  });

  it("highlights a diff the worker failed in the page, and keeps the worker", async () => {
    const c = await client();
    const failed = c.highlightDiff(DIFF);
    FakeWorker.made[0]!.answer({ id: 1, error: "out of memory" });
    const files = await failed;
    expect(c.highlightedIn).toBe("page");
    expect(files[0]!.hunks[0]!.lines[1]!.html).toContain("hljs-keyword");
    void c.highlightDiff("next");
    expect(FakeWorker.made).toHaveLength(1);
    expect(FakeWorker.made[0]!.posted).toHaveLength(2);
  });

  it("fails every pending diff over to the page when the worker errors, and never uses it again", async () => {
    const c = await client();
    const pending = [c.highlightDiff(DIFF), c.highlightDiff(DIFF)];
    const w = FakeWorker.made[0]!;
    w.onerror!({ message: "script failed", preventDefault() {} });
    for (const files of await Promise.all(pending)) expect(files[0]!.hunks[0]!.lines[1]!.html).toContain("hljs-keyword");
    expect(w.terminated).toBe(true);
    await c.highlightDiff(DIFF);
    expect(FakeWorker.made).toHaveLength(1);
    expect(w.posted).toHaveLength(2);
  });
});
