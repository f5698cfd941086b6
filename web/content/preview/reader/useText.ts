// The text, outline and paper of an open PDF, read in the background once it is open.

import { useEffect, useMemo, useState } from "react";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { extractText, readOutline, type Extracted, type OutlineItem } from "./extract";
import { recognisePaper, type Paper } from "./paper";

export function useDocumentText(doc: PDFDocumentProxy | null) {
  const [text, setText] = useState<{ doc: PDFDocumentProxy; value: Extracted } | null>(null);
  const [outline, setOutline] = useState<{ doc: PDFDocumentProxy; value: OutlineItem[] } | null>(null);
  useEffect(() => {
    if (!doc) return;
    const abort = new AbortController();
    extractText(doc, (value) => setText({ doc, value }), abort.signal).catch(() => {});
    readOutline(doc).then((value) => !abort.signal.aborted && setOutline({ doc, value }), () => {});
    return () => abort.abort();
  }, [doc]);
  const extracted = text?.doc === doc ? text.value : null;
  const items = useMemo(() => (outline?.doc === doc ? outline.value : []), [outline, doc]);
  const paper: Paper | null = useMemo(() => {
    if (!extracted?.done || !doc) return null;
    const sections = items.filter((o) => o.page !== null).map((o) => ({ title: o.title, page: o.page!, depth: o.depth }));
    return recognisePaper(extracted.lines, { outline: sections, pageCount: doc.numPages });
  }, [extracted, items, doc]);
  return { extracted, outline: items, paper };
}
