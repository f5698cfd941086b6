// @vitest-environment jsdom
// Deleting from the viewer, where the page allows it: Delete or Backspace removes the file shown
// and moves on; the last one closes the viewer; a failed delete keeps the file.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import preview from "../../locales/en/app/preview.json";
import kit from "../../locales/en/app/kit.json";
import { testDom } from "../../test/dom";
import type { PreviewItem } from "./body";
import { PreviewClientContext, type PreviewClient } from "./client";
import { FilePreview } from "./FilePreview";

const dom = testDom({ messages: { app: { preview, kit } } });
// The files have no preview, so nothing but their records is read.
const client: PreviewClient = { fetchFile: () => new Promise(() => {}), mediaUrl: async () => "", fileMeta: async () => ({}) };
const source = async () => client;
const items: PreviewItem[] = ["a.bin", "b.bin", "c.bin"].map((name, i) => ({ id: `f_${"a".repeat(19)}${i}`, name, size: 10, mime: "application/octet-stream" }));

const press = (key: string, init: KeyboardEventInit = {}) =>
  act(() => void document.querySelector("dialog")!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init })));
const shown = () => [document.querySelector("dialog h2")?.textContent, document.querySelector("[data-preview-counter]")?.textContent ?? null];

function open(onDelete: (item: PreviewItem) => Promise<void>, onClose = vi.fn()) {
  dom.render(
    <PreviewClientContext.Provider value={source}>
      <FilePreview items={items} index={1} onClose={onClose} onDelete={onDelete} />
    </PreviewClientContext.Provider>,
  );
  return onClose;
}

describe("deleting from the viewer", () => {
  it("removes the file shown and moves on, and closes after the last", async () => {
    const onDelete = vi.fn(async () => {});
    const onClose = open(onDelete);
    expect(shown()).toEqual(["b.bin", "2 of 3"]);
    press("Delete", { ctrlKey: true }); // not with a modifier
    press("Delete");
    await dom.flush();
    expect(onDelete).toHaveBeenLastCalledWith(items[1]);
    expect(shown()).toEqual(["c.bin", "2 of 2"]);
    press("Backspace");
    await dom.flush();
    expect(shown()).toEqual(["a.bin", null]);
    press("Delete");
    await dom.flush();
    expect(onDelete).toHaveBeenCalledTimes(3);
    await act(() => new Promise((done) => setTimeout(done, 250)));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("keeps a file whose delete failed", async () => {
    open(async () => Promise.reject(new Error("no")));
    press("Delete");
    await dom.flush();
    expect(shown()).toEqual(["b.bin", "2 of 3"]);
  });
});
