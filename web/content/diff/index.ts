// Diffs: parsing, folding and pairing into view rows, highlighting (in a worker), and the view.
export { parseDiff, hunkPatch, type DiffFile, type DiffLine, type Hunk, type FileStatus, type LineKind } from "./parse";
export { foldRanges, pairLines, diffRows, rowHeight, foldKey, type DiffRow, type DiffMode, type LinePair, type RowOptions } from "./rows";
export { languageOf, splitHighlighted, escapeHtml } from "./markup";
export { highlightDiff } from "./client";
export { useDiff, type DiffState } from "./useDiff";
export { DiffView, type DiffViewProps } from "./DiffView";
