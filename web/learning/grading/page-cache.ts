// The student's pages, loaded once per storage key: one pending load and one object address per
// key, so two views of a page share both; a failed load is not kept, so a retry loads again.
// A page's own `url` is used only over https and fetched without the account's authorization or
// cookies; everything else loads through the blob route.

import type { SubmissionPage } from "./logic";

export interface LoadedPage {
  /** The object address of the page's bytes. */
  src: string;
  pdf: boolean;
  /** The bytes, for "Open PDF" to retype as a PDF. */
  blob: Blob;
}

export interface PageSource {
  /** The stored object by key, with the account's authorization. */
  blob: (key: string) => Promise<Blob>;
  /** A plain fetch for https addresses. */
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  objectUrl: (blob: Blob) => string;
}

const isPdf = (page: SubmissionPage, type: string) => type === "application/pdf" || /\.pdf$/i.test(page.blob);
const httpsOnly = (url: string | undefined) => {
  if (!url) return null;
  try {
    return new URL(url).protocol === "https:" ? url : null;
  } catch {
    return null;
  }
};

export class PageCache {
  private loads = new Map<string, Promise<LoadedPage>>();

  constructor(private readonly source: PageSource) {}

  loadPage(page: SubmissionPage): Promise<LoadedPage> {
    const key = page.blob;
    let load = this.loads.get(key);
    if (!load) {
      load = this.fetchPage(page).catch((err: unknown) => {
        this.loads.delete(key);
        throw err;
      });
      this.loads.set(key, load);
    }
    return load;
  }

  /** Loads ahead the first four pages that are not PDFs; failures wait for the view's own load. */
  prefetchPages(pages: readonly SubmissionPage[]): void {
    for (const page of pages.filter((p) => !/\.pdf$/i.test(p.blob)).slice(0, 4)) void this.loadPage(page).catch(() => undefined);
  }

  private async fetchPage(page: SubmissionPage): Promise<LoadedPage> {
    const url = httpsOnly(page.url);
    let blob: Blob;
    if (url) {
      const res = await this.source.fetch(url, { credentials: "omit", referrerPolicy: "no-referrer" });
      if (!res.ok) throw new Error(`The page could not be loaded (${res.status})`);
      blob = await res.blob();
    } else {
      blob = await this.source.blob(page.blob);
    }
    return { src: this.source.objectUrl(blob), pdf: isPdf(page, blob.type), blob };
  }
}

/** The pages shown for a question: those marked for it or for none; when none match, all. */
export function pagesForQuestion(pages: readonly SubmissionPage[], questionId: string): { page: SubmissionPage; n: number }[] {
  const all = pages.map((page, i) => ({ page, n: i + 1 }));
  const mine = all.filter(({ page }) => !page.questionIds?.length || page.questionIds.includes(questionId));
  return mine.length ? mine : all;
}

/** Runs when the browser is idle, at most 1,500 ms later, or after 200 ms without idle callbacks. */
export function whenIdle(run: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(run, { timeout: 1500 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, 200);
  return () => window.clearTimeout(id);
}
