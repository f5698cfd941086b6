// The side panel's own sections: the browser replay, activity, a pinned step, notes, web pages.
export { BrowserSection } from "./BrowserSection";
export { ActivitySection, ToolSection } from "./ActivitySection";
export { NotesSection } from "./NotesSection";
export { WebSection } from "./WebSection";
export * from "./logic";
