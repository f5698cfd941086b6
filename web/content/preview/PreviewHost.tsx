// The place the viewer shows in: the signed-in frame mounts it once, and `openPreview` from any
// page opens the viewer here. The viewer's code loads the first time a file is opened.

import { lazy, Suspense, useCallback, useEffect } from "react";
import { useRouter } from "../../core/router/router";
import { closePreview, registerPreviewHost, useOpenPreview } from "./store";

/** The viewer, loaded when first shown. */
export const FilePreviewLazy = lazy(() => import("./FilePreview"));
/** A code file under its card, loaded when first shown. */
export const InlineCodeLazy = lazy(() => import("./InlineCode"));
/** A PDF read under its card in a chat, loaded when first opened. */
export const InlineReaderLazy = lazy(() => import("./InlineReader"));
/** A research paper's card, loaded when first shown. */
export const PaperCardLazy = lazy(() => import("./PaperCard"));

export function PreviewHost() {
  const open = useOpenPreview();
  const router = useRouter();
  useEffect(() => registerPreviewHost(), []);
  const openChat = useCallback(
    (sessionId: string) => {
      closePreview();
      router.push(`/app?s=${encodeURIComponent(sessionId)}`);
    },
    [router],
  );
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <FilePreviewLazy key={open.seq} items={open.items} index={open.index} onClose={closePreview} openChat={openChat} onDelete={open.onDelete} />
    </Suspense>
  );
}
