// Opening a PDF: the library (with its polyfills) loads on first use, its worker from the
// program's own assets; a ranged source feeds it the bytes it asks for, so the first page shows
// before the rest of the file is read.

import type { PDFDocumentProxy, PDFDocumentLoadingTask } from "pdfjs-dist";
import { MIN_READ, type PreviewSource } from "../source";

export const PDFJS_VERSION = "6.4.299";
/** Where the library's fonts, character maps, wasm and colour profiles are served. */
export const PDFJS_ASSETS = `/pdfjs/${PDFJS_VERSION}/`;

type Pdfjs = typeof import("pdfjs-dist");
type PdfWorker = InstanceType<Pdfjs["PDFWorker"]>;
let library: Promise<{ pdfjs: Pdfjs; worker: PdfWorker }> | null = null;

/**
 * The library and its one worker, loaded once. The worker is ours and every document is opened
 * on it: a loading task left to make its own from a shared port takes that worker down when the
 * document is destroyed, and refuses to open any other document while it goes (a card's copy
 * closing as the reader under it opens left the reader failed).
 */
function loadLibrary() {
  library ??= (async () => {
    await import("./polyfills");
    const pdfjs = await import("pdfjs-dist");
    const port = new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "pdf" });
    return { pdfjs, worker: pdfjs.PDFWorker.create({ name: "pdf", port }) };
  })();
  library.catch(() => (library = null));
  return library;
}

/** The library, loaded once. */
export const loadPdfjs = async (): Promise<Pdfjs> => (await loadLibrary()).pdfjs;

/** The password a locked PDF asks for: the first time, or again after a wrong one. */
export class PasswordNeeded extends Error {
  constructor(
    readonly wrong: boolean,
    readonly retry: (password: string) => void,
  ) {
    super("password");
    this.name = "PasswordNeeded";
  }
}

export interface OpenedPdf {
  doc: PDFDocumentProxy;
  task: PDFDocumentLoadingTask;
}

/**
 * Opens the document. `onPassword` is called each time the file asks for a password (again
 * after a wrong one); the promise settles once it opens or fails.
 */
export async function openPdf(source: PreviewSource, { onPassword, signal }: { onPassword?: (ask: PasswordNeeded) => void; signal?: AbortSignal } = {}): Promise<OpenedPdf> {
  const { pdfjs, worker } = await loadLibrary();
  // Left while the library loaded: no document is opened for nobody.
  signal?.throwIfAborted();
  const common = {
    worker,
    isEvalSupported: false,
    enableXfa: false,
    disableAutoFetch: true,
    disableStream: true,
    cMapUrl: `${PDFJS_ASSETS}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${PDFJS_ASSETS}standard_fonts/`,
    wasmUrl: `${PDFJS_ASSETS}wasm/`,
    iccUrl: `${PDFJS_ASSETS}iccs/`,
  };
  let task: PDFDocumentLoadingTask;
  if (source.kind === "whole") {
    // The library takes the buffer over; the caller's copy stays readable.
    task = pdfjs.getDocument({ ...common, data: source.data.slice() });
  } else {
    const range = new pdfjs.PDFDataRangeTransport(source.length, source.initial.slice());
    const reads = new AbortController();
    signal?.addEventListener("abort", () => reads.abort(), { once: true });
    range.requestDataRange = (begin: number, end: number) => {
      source.read(begin, end, reads.signal).then(
        (bytes) => range.onDataRange(begin, bytes),
        () => {
          // A failed read leaves the page waiting; the page's own retry asks again.
        },
      );
    };
    // The library asks for whole chunks of the size every read fetches anyway, so no byte is
    // asked for twice.
    task = pdfjs.getDocument({ ...common, range, rangeChunkSize: MIN_READ });
    task.promise.finally(() => undefined).catch(() => reads.abort());
  }
  task.onPassword = (update: (password: string) => void, reason: number) => {
    onPassword?.(new PasswordNeeded(reason === pdfjs.PasswordResponses.INCORRECT_PASSWORD, update));
  };
  signal?.addEventListener("abort", () => void task.destroy(), { once: true });
  const doc = await task.promise;
  return { doc, task };
}
