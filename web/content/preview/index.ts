// The file viewer and the inline code of file cards.
export { openPreview, closePreview, previewAvailable, type PreviewRequest } from "./store";
export { PreviewHost, FilePreviewLazy } from "./PreviewHost";
export { previewBody, type PreviewItem, type BodyKind, type FallbackReason } from "./body";
export { INLINE_CODE_MAX, codeLang, showsCode } from "./code";
export { PreviewClientContext, type PreviewClient } from "./client";
export { openPreviewSource, type PreviewSource } from "./source";
export { InlineCodeLazy, InlineReaderLazy, PaperCardLazy } from "./PreviewHost";
export { FILE_PAGE_EVENT, requestFilePage, onFilePage, type FilePageDetail } from "./file-page";
