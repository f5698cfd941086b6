// Tool call descriptions: the one vocabulary every view uses for the agent's steps.
export { describeToolCall, plainGetUrl, type ToolCategory, type ToolDescription } from "./describe";
export { stepSummary, stepText, toolTargetText } from "./localise";
export {
  parseBrowserTool,
  isBrowserTool,
  browserLabel,
  maskTyped,
  pastTense,
  stripConnectorPrefix,
  type BrowserKind,
  type BrowserStep,
} from "./browser";
export { browserFrames, snapshotRefs, type BrowserFrame, type FrameCall, type FrameResult } from "./frames";
export { terminalResult, webSearchResults, computerScreenshots, type TerminalOutput, type WebSearchHit, type ComputerScreenshot } from "./results";
export { TOOL_ICON_NAMES, type ToolIconName } from "./icons";
export { host } from "./text";
