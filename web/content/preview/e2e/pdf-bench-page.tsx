// Page for bench/pdf.mjs: opens a PDF from an address in ranges (the viewer's way) or whole (the
// baseline) and times its first page drawn; and scrolls the page renderer through a document,
// reporting the most canvas pixels it held.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { LocaleRoot } from "../../../core/i18n";
import { openPreviewSource, readBody, type PreviewSource } from "../source";
import { openPdf } from "../pdf/loader";
import { LOW_WIDTH } from "../pdf/layout";
import { PdfView } from "../pdf/PdfView";
import type { PainterStats } from "../pdf/painter";
import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => ok()));

async function firstPage(source: PreviewSource): Promise<void> {
  const { doc, task } = await openPdf(source);
  const page = await doc.getPage(1);
  const viewport = page.getViewport({ scale: LOW_WIDTH / page.getViewport({ scale: 1 }).width });
  const canvas = document.createElement("canvas");
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  await page.render({ canvas, viewport }).promise;
  await task.destroy();
}

let show: (doc: PDFDocumentProxy | null) => void = () => {};

function Page() {
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  useEffect(() => {
    show = setDoc;
    // Ready only now: a scroll before this effect would show no document.
    (window as unknown as { __bench: PdfBench }).__bench = bench;
  }, []);
  return <main style={{ display: "flex", width: 900, height: 800 }}>{doc && <PdfView doc={doc} id="bench" bare />}</main>;
}

interface PdfBench {
  ranged(url: string): Promise<number>;
  whole(url: string): Promise<number>;
  scroll(url: string, steps: number): Promise<{ peak: number; naive: number; peakJobs: number }>;
}

const bench: PdfBench = {
  async ranged(url) {
    const t0 = performance.now();
    const source = await openPreviewSource((init) => fetch(url, { headers: init.headers ?? {}, signal: init.signal ?? null }), { nativePdf: true });
    await firstPage(source);
    return performance.now() - t0;
  },
  async whole(url) {
    const t0 = performance.now();
    const { bytes } = await readBody(await fetch(url));
    await firstPage({ kind: "whole", data: bytes });
    return performance.now() - t0;
  },
  async scroll(url, steps) {
    const source = await openPreviewSource((init) => fetch(url, { headers: init.headers ?? {}, signal: init.signal ?? null }), { nativePdf: true });
    const { doc, task } = await openPdf(source);
    show(doc);
    let scroller: (HTMLElement & { pdfStats?: () => PainterStats }) | null = null;
    while (!scroller?.pdfStats) {
      await frame();
      scroller = document.querySelector("[data-pdf-scroller]");
    }
    let seen = 0;
    for (let i = 0; i < steps; i++) {
      scroller.scrollBy(0, 300);
      await new Promise((ok) => setTimeout(ok, 40));
      seen = Math.max(seen, Number(document.querySelector("[data-pdf-view]")?.getAttribute("data-pdf-page") ?? 0));
    }
    await new Promise((ok) => setTimeout(ok, 400));
    const stats = scroller.pdfStats();
    // What a renderer that keeps every page it drew would hold: each page passed, sharp.
    const box = document.querySelector<HTMLElement>("[data-pdf-page-box]")!;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    const naive = (seen + 2) * box.offsetWidth * ratio * box.offsetHeight * ratio;
    show(null);
    await frame();
    await task.destroy();
    return { peak: stats.peakPixels, naive, peakJobs: stats.peak };
  },
};

createRoot(document.getElementById("root") as HTMLElement).render(
  <LocaleRoot>
    <Page />
  </LocaleRoot>,
);
