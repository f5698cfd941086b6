// Draws a PDF's pages into the page boxes the view mounts: a small canvas first, kept per page,
// then a sharp one at the page's width within a per-canvas and a total pixel budget; at most two
// drawing jobs at once and a bounded number of page objects; the text layer once a page is sharp
// and scrolling has settled.

import type { PDFDocumentProxy, PDFPageProxy, RenderTask } from "pdfjs-dist";
import { CanvasCache, JobQueue, LOW_WIDTH, MAX_PAGE_OBJECTS, cacheBudget, jobOrder, sharpRatio, type PageSize, type Visible } from "./layout";
import { loadPdfjs } from "./loader";

export interface PainterStats {
  /** Drawing jobs running now, and the most at one time. */
  active: number;
  peak: number;
  /** Pixels the sharp canvases hold, and the most they held. */
  pixels: number;
  peakPixels: number;
  budget: number;
}

interface Box {
  el: HTMLElement;
  low?: HTMLCanvasElement;
  sharp?: HTMLCanvasElement;
  text?: HTMLElement;
  textWidth?: number;
}

export class PdfPainter {
  private pages = new Map<number, Promise<PDFPageProxy>>();
  private lows = new Map<number, HTMLCanvasElement>();
  private boxes = new Map<number, Box>();
  private failed = new Set<number>();
  private tasks = new Set<RenderTask>();
  private queue = new JobQueue();
  private sharp: CanvasCache<HTMLCanvasElement>;
  private width = 0;
  private held = false;
  private last: Visible | null = null;
  private destroyed = false;
  private query = "";
  peakPixels = 0;
  readonly budget: number;

  constructor(
    private doc: PDFDocumentProxy,
    private options: { coarse: boolean; ratio: () => number; onSize(page: number, size: PageSize): void; onFailed(page: number): void },
  ) {
    this.budget = cacheBudget(options.coarse);
    this.sharp = new CanvasCache(this.budget, (page, canvas) => {
      canvas.width = 0;
      canvas.height = 0;
      canvas.remove();
      const box = this.boxes.get(page);
      if (box?.sharp === canvas) box.sharp = undefined;
    });
  }

  stats(): PainterStats {
    return { active: this.queue.active, peak: this.queue.peak, pixels: this.sharp.pixels, peakPixels: this.peakPixels, budget: this.budget };
  }

  /** A page object, kept among the most recent MAX_PAGE_OBJECTS. */
  page(n: number): Promise<PDFPageProxy> {
    let p = this.pages.get(n);
    if (p) {
      this.pages.delete(n);
      this.pages.set(n, p);
      return p;
    }
    p = this.doc.getPage(n);
    this.pages.set(n, p);
    p.then((page) => {
      const v = page.getViewport({ scale: 1 });
      this.options.onSize(n, { width: v.width, height: v.height });
    }, () => this.pages.delete(n));
    while (this.pages.size > MAX_PAGE_OBJECTS) {
      const [old, promise] = this.pages.entries().next().value!;
      this.pages.delete(old);
      void promise.then((page) => page.cleanup(), () => {});
    }
    return p;
  }

  attach(n: number, el: HTMLElement) {
    const box: Box = { el };
    this.boxes.set(n, box);
    const low = this.lows.get(n);
    if (low) el.prepend(low);
    const sharp = this.sharp.get(n, this.width);
    if (sharp) {
      box.sharp = sharp;
      el.append(sharp);
    }
  }

  detach(n: number) {
    const box = this.boxes.get(n);
    box?.text?.remove();
    this.boxes.delete(n);
  }

  retry(n: number) {
    this.failed.delete(n);
    if (this.last) this.plan(this.last, this.width, this.held);
  }

  /** Plans drawing for what is visible at `width`; `held` while scrolling fast (no sharp drawing). */
  plan(visible: Visible, width: number, held: boolean) {
    if (this.destroyed) return;
    if (width !== this.width) {
      this.width = width;
      this.sharp.keepWidth(width);
      for (const box of this.boxes.values()) {
        box.text?.remove();
        box.text = undefined;
      }
    }
    this.held = held;
    this.last = visible;
    const jobs: { key: number; run: () => Promise<void> }[] = [];
    const order = jobOrder(visible, this.doc.numPages);
    for (const n of order) {
      if (this.failed.has(n)) continue;
      if (!this.lows.has(n)) jobs.push({ key: n * 2, run: () => this.drawLow(n) });
    }
    if (!held) {
      for (const n of order) {
        if (this.failed.has(n)) continue;
        const box = this.boxes.get(n);
        if (!this.sharp.get(n, width)) jobs.push({ key: n * 2 + 1, run: () => this.drawSharp(n, width) });
        else if (box) {
          this.placeSharp(n, box);
          void this.textLayer(n, box, width);
        }
      }
    }
    this.queue.plan(jobs);
  }

  private async render(page: PDFPageProxy, canvas: HTMLCanvasElement, scale: number) {
    const viewport = page.getViewport({ scale });
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const task = page.render({ canvas, viewport });
    this.tasks.add(task);
    try {
      await task.promise;
    } finally {
      this.tasks.delete(task);
    }
  }

  private async drawLow(n: number) {
    try {
      const page = await this.page(n);
      if (this.destroyed || this.lows.has(n)) return;
      const canvas = document.createElement("canvas");
      canvas.dataset.pdfLow = "";
      await this.render(page, canvas, LOW_WIDTH / page.getViewport({ scale: 1 }).width);
      if (this.destroyed) return;
      this.lows.set(n, canvas);
      this.boxes.get(n)?.el.prepend(canvas);
      this.boxes.get(n)?.el.setAttribute("data-pdf-drawn", "low");
    } catch (err) {
      this.fail(n, err);
    }
  }

  private async drawSharp(n: number, width: number) {
    try {
      const page = await this.page(n);
      if (this.destroyed || this.held || width !== this.width || !this.boxes.has(n)) return;
      const base = page.getViewport({ scale: 1 });
      const height = (width * base.height) / base.width;
      const ratio = sharpRatio(width, height, this.options.ratio(), this.options.coarse);
      const canvas = document.createElement("canvas");
      canvas.dataset.pdfSharp = "";
      await this.render(page, canvas, (width * ratio) / base.width);
      if (this.destroyed || width !== this.width) {
        canvas.width = 0;
        return;
      }
      this.sharp.put(n, width, canvas, canvas.width * canvas.height);
      this.peakPixels = Math.max(this.peakPixels, this.sharp.pixels);
      const box = this.boxes.get(n);
      if (box) {
        this.placeSharp(n, box);
        if (!this.held) void this.textLayer(n, box, width);
      }
    } catch (err) {
      this.fail(n, err);
    }
  }

  private placeSharp(n: number, box: Box) {
    const canvas = this.sharp.get(n, this.width);
    if (!canvas || box.sharp === canvas) return;
    box.sharp?.remove();
    box.sharp = canvas;
    box.el.insertBefore(canvas, box.text ?? null);
    box.el.setAttribute("data-pdf-drawn", "sharp");
  }

  private async textLayer(n: number, box: Box, width: number) {
    if (box.text && box.textWidth === width) return;
    box.text?.remove();
    const layer = document.createElement("div");
    layer.className = "textLayer";
    box.text = layer;
    box.textWidth = width;
    try {
      const [pdfjs, page] = await Promise.all([loadPdfjs(), this.page(n)]);
      if (this.destroyed || box.text !== layer) return;
      const viewport = page.getViewport({ scale: width / page.getViewport({ scale: 1 }).width });
      layer.style.setProperty("--scale-factor", String(viewport.scale));
      layer.style.setProperty("--total-scale-factor", String(viewport.scale));
      box.el.append(layer);
      await new pdfjs.TextLayer({ textContentSource: page.streamTextContent(), container: layer, viewport }).render();
      layer.dataset.pdfText = "";
      markMatches(layer, this.query);
    } catch {
      // A page without its text layer still reads; selection is what is lost.
    }
  }

  /** Marks the search words in every text layer shown. */
  highlight(query: string) {
    this.query = query;
    for (const box of this.boxes.values()) if (box.text) markMatches(box.text, query);
  }

  private fail(n: number, err: unknown) {
    if (this.destroyed || (err instanceof Error && err.name === "RenderingCancelledException")) return;
    this.failed.add(n);
    this.options.onFailed(n);
  }

  destroy() {
    this.destroyed = true;
    this.queue.clear();
    for (const task of this.tasks) task.cancel();
    this.sharp.clear();
    for (const c of this.lows.values()) c.width = 0;
    this.lows.clear();
    for (const p of this.pages.values()) void p.then((page) => page.cleanup(), () => {});
    this.pages.clear();
  }
}

/** Folds case and accents away, for matching. */
export const fold = (s: string) => s.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

function markMatches(layer: HTMLElement, query: string) {
  const q = fold(query.trim());
  for (const span of layer.querySelectorAll<HTMLElement>("span")) {
    const hit = q.length >= 2 && fold(span.textContent ?? "").includes(q);
    span.classList.toggle("highlight", hit);
  }
}
