// PDFs and office files (which the service converts to PDF): the preview is opened in ranges,
// with the waiting notes, a retry through passing faults and "File deleted" for a file that is
// gone.

import { kindOf, type PreviewItem } from "./body";
import type { PreviewClient } from "./client";
import { useLoad } from "./load";
import { Failed, Fallback, LoadState } from "./parts";
import { openPreviewSource, type PreviewSource } from "./source";

export function openItemSource(client: PreviewClient, item: PreviewItem, signal: AbortSignal): Promise<PreviewSource> {
  return openPreviewSource((init) => client.fetchFile(item.id!, { preview: true, ...init }), {
    knownSize: item.size ?? null,
    nativePdf: kindOf(item) === "pdf",
    signal,
  });
}

export function PdfBody({ item, client }: { item: PreviewItem; client: PreviewClient }) {
  const loaded = useLoad(item.id ?? "", (signal) => openItemSource(client, item, signal));
  if (loaded.error) return <Failed item={item} error={loaded.error} />;
  if (!loaded.value) return <LoadState loaded={loaded} />;
  // The source is ready for a page renderer; this viewer has none yet, so the file is offered
  // for download.
  return <Fallback item={item} reason="noPreview" />;
}
