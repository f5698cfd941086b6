// The files area: the library page, file cards and the tray under messages, file pictures.
export { FileCard, LinkedFileCard, FileThumb, previewItem, INLINE_PDF_MAX, type CardFile, type FileCardProps } from "./FileCard";
export { FileRefs } from "./FileRefs";
export { ImageViewer } from "./ImageViewer";
export { LinksDialog, LINK_EXPIRY_DAYS, fileLinkState, linkAddress, type FileLink } from "./LinksDialog";
export { useFileUrl, useFileInfo, useKindLabel, fileInfo, forgetFile, imageCache } from "./hooks";
export { imageSrc } from "../content/markdown/image-src";
export { FILE_KINDS, formatSize, fileIdsInText, parseFileRef, kindOfFile, matchesFileQuery, fileQueryWords, type FileRecord } from "./model";
export { requestFilePage, FILE_PAGE_EVENT } from "./file-page";
export { ChatFiles, CHAT_FILES_LIMIT } from "./ChatFiles";
export { useComputerScreens, screenRefs, ScreenResolver, type ScreenStep, type ScreenRef } from "./computer-screens";
