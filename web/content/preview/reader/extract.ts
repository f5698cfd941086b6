// Reading a PDF's text for the inline reader: at most 400 pages, reported after the first page
// and every 8 pages, yielding to the page every 4 so reading never holds the view up.

import type { PDFDocumentProxy } from "pdfjs-dist";
import { MAX_TEXT_PAGES, flattenOutline, groupLines, type OutlineEntry, type OutlineNode, type TextLine, type TextRun } from "./text";

export interface Extracted {
  lines: TextLine[][];
  /** Each page's text joined, for searching. */
  texts: string[];
  done: boolean;
}

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function extractText(doc: PDFDocumentProxy, onUpdate: (e: Extracted) => void, signal: AbortSignal): Promise<Extracted> {
  const count = Math.min(doc.numPages, MAX_TEXT_PAGES);
  const lines: TextLine[][] = [];
  const texts: string[] = [];
  for (let n = 1; n <= count; n++) {
    if (signal.aborted) break;
    const page = await doc.getPage(n);
    const content = await page.getTextContent();
    const runs: TextRun[] = [];
    for (const item of content.items) {
      if (!("str" in item)) continue;
      const [a, b, , , e, f] = item.transform as number[];
      runs.push({ str: item.str, x: e!, y: f!, width: item.width, size: Math.hypot(a!, b!) || item.height });
    }
    const pageLines = groupLines(runs, n);
    lines.push(pageLines);
    texts.push(pageLines.map((l) => l.text).join("\n"));
    page.cleanup();
    if (n === 1 || n % 8 === 0) onUpdate({ lines: [...lines], texts: [...texts], done: false });
    if (n % 4 === 0) await pause();
  }
  const result = { lines, texts, done: true };
  if (!signal.aborted) onUpdate(result);
  return result;
}

export interface OutlineItem extends OutlineEntry {
  page: number | null;
}

/** The outline with each entry's page (null where it cannot be found). */
export async function readOutline(doc: PDFDocumentProxy): Promise<OutlineItem[]> {
  const entries = flattenOutline(((await doc.getOutline()) ?? []) as OutlineNode[]);
  return Promise.all(
    entries.map(async (e) => {
      try {
        const dest = typeof e.dest === "string" ? await doc.getDestination(e.dest) : (e.dest as unknown[] | null);
        const ref = dest?.[0];
        const page = ref && typeof ref === "object" ? (await doc.getPageIndex(ref as never)) + 1 : typeof ref === "number" ? ref + 1 : null;
        return { ...e, page };
      } catch {
        return { ...e, page: null };
      }
    }),
  );
}
