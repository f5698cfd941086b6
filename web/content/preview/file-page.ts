// "quarn:file-page": a citation asks the open reader of a PDF to turn to a page; the reader that
// takes it sets `handled`, and without one the caller opens the viewer itself.

export const FILE_PAGE_EVENT = "quarn:file-page";

export interface FilePageDetail {
  id: string;
  page: number;
  handled: boolean;
}

/** Asks an open reader of the file to show the page; true when one did. */
export function requestFilePage(id: string, page: number): boolean {
  const detail: FilePageDetail = { id, page, handled: false };
  window.dispatchEvent(new CustomEvent(FILE_PAGE_EVENT, { detail }));
  return detail.handled;
}

/** Follows the requests for one file's pages; answers the unsubscribe. */
export function onFilePage(id: string, show: (page: number) => void): () => void {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<FilePageDetail>).detail;
    if (!detail || detail.id !== id || detail.handled) return;
    detail.handled = true;
    show(detail.page);
  };
  window.addEventListener(FILE_PAGE_EVENT, listener);
  return () => window.removeEventListener(FILE_PAGE_EVENT, listener);
}
