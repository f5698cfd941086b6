// The renderer of agent replies, notes and Markdown documents.
export { Markdown, type MarkdownProps } from "./Markdown";
export { MermaidBlock, type MermaidBlockProps } from "./MermaidBlock";
export { GraphBlock, type GraphBlockProps } from "./GraphBlock";
// One image as replies show it (a file, or a web image behind "Load image"), for other rendered text.
export { MdImage as MarkdownImage } from "./images";
export { MarkdownServicesProvider, type MarkdownServices, type MarkdownClient, type FileCardRef, type StudyRef, type ViewerImage } from "./services";
export { prepareMarkdown, normalizeMath, displayMath, figureMentions, singlePdf, type Prepared, type FigureMention } from "./prepare";
export { cellText } from "./table";
export {
  parseFileRef,
  parseTitleRef,
  parseDownloadRef,
  parseStudyRef,
  filePath,
  mediaStreamPath,
  youtubeEmbedUrl,
  markdownUrl,
  mediaJobPercent,
  toWebVtt,
  subtitleLang,
  type FileRef,
} from "./refs";
