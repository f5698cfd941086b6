// Opening PDFs on the library's one worker: a document closed while another opens leaves the other
// (and every later one) open. The worker is the library's own, run here over a message channel.
import { MessageChannel } from "node:worker_threads";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { openPdf } from "./loader";
import "./polyfills";
// The library's worker side calls Promise.try, which Node 20 lacks (the engines the app runs in have it).
import "core-js/actual/promise/try";

/** A one-page PDF of `size` points square, with its cross-reference table. */
function tinyPdf(size: number): Uint8Array {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${size} ${size}] >>`];
  let text = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}

const whole = (size: number) => ({ kind: "whole" as const, data: tinyPdf(size) });
const width = async (opened: Awaited<ReturnType<typeof openPdf>>) => (await opened.doc.getPage(1)).view[2];

beforeEach(async () => {
  // @ts-expect-error: the worker side ships without types.
  const { WorkerMessageHandler } = (await import("pdfjs-dist/build/pdf.worker.mjs")) as { WorkerMessageHandler: { initializeFromPort(port: unknown): void } };
  // The page's module worker: the library's worker side on the far end of a channel.
  vi.stubGlobal(
    "Worker",
    class {
      readonly #port: InstanceType<typeof MessageChannel>["port1"];
      constructor() {
        const { port1, port2 } = new MessageChannel();
        WorkerMessageHandler.initializeFromPort(port2);
        this.#port = port1;
      }
      postMessage(message: unknown, transfer: Transferable[] = []) {
        this.#port.postMessage(message, transfer as never);
      }
      addEventListener(type: string, listener: EventListener, options?: AddEventListenerOptions) {
        this.#port.addEventListener(type, listener, options);
      }
      removeEventListener(type: string, listener: EventListener) {
        this.#port.removeEventListener(type, listener);
      }
      terminate() {
        this.#port.close();
      }
    },
  );
});

describe("opening PDFs", () => {
  it("opens a document while another closes, and keeps serving both the open one and later ones", async () => {
    const card = await openPdf(whole(200));
    const reader = await openPdf(whole(300));
    // The card's copy closes just as a reader under it opens the file again.
    const closing = card.task.destroy();
    const again = await openPdf(whole(400));
    await closing;
    expect([await width(reader), await width(again), await width(await openPdf(whole(500)))]).toEqual([300, 400, 500]);
  });

  it("opens nothing for a caller that left while the library loaded", async () => {
    const left = new AbortController();
    left.abort();
    await expect(openPdf(whole(200), { signal: left.signal })).rejects.toMatchObject({ name: "AbortError" });
  });
});
