// Conversation helpers shared by the conversation pages and several others.
export { relativeTime, formatDuration, formatBytes, toMillis } from "../../core/format";
export { markdownToPlain, firstLinePreview, plainSnippet, highlightSegments } from "./plain-text";
export { promiseCache, type PromiseCache } from "./cache";
export {
  chatTitle,
  stripChatPrefixes,
  isSubagentTitle,
  dropBackgroundSessions,
  applySessionActivity,
  applySessionActivities,
  removeById,
  applySessionWorkspace,
  clearWorkspaceFromSessions,
  newChatOrigin,
  originReady,
  CLOUD_TARGET,
  CLOUD_DEVICE,
  type ChatOrigin,
  type LocalNodeLookup,
  type SessionActivity,
} from "./chats";
export {
  fileKind,
  mimeOf,
  meaningfulChanges,
  diffStats,
  FILE_ID_PATTERN,
  type FileKind,
  type ChangedFile,
} from "../../core/files";
export {
  isRunActiveState,
  isDuplicateMessage,
  runActiveId,
  STREAMING_POLL_MS,
  isBrowsingActive,
  appState,
  hasBackgroundTurn,
  needsYouItems,
  type AppState,
  type NeedsYouItem,
  type NeedsYouKind,
  type NeedsYouInput,
  type RunState,
} from "./runs";
export {
  SwarmAskRegistry,
  openAsksStore,
  createOpenAsksStore,
  useOpenAsks,
  useSwarmLive,
  PAGE_LEAVE_RESEED_MS,
  type OpenAsks,
  type OpenAsksStore,
  type SwarmLiveHandlers,
} from "./open-asks";
export {
  BROWSER_POLL_MS,
  closeMissingTabs,
  orderedBrowserTabs,
  newHandoffTabs,
  handoffKey,
  pickFocusTab,
  visibleTabs,
  watchedTabs,
  showBrowserPanel,
  type BrowserTab,
  type BrowserPanelMode,
  type BrowserLayout,
} from "./live-browser";
export {
  ROOT_KEY,
  memberKey,
  parseMemberKey,
  isSwarmEventKind,
  isSubagentEvent,
  SESSION_ACTIVITY,
  SESSION_DELETED,
  SESSION_APPROVAL_MODE,
  SESSION_STEERED,
  SESSION_WORKSPACE,
  WORKSPACE_UPDATED,
  WORKSPACE_DELETED,
  WORKSPACE_SUGGESTION,
  DEVICE_PRESENCE,
} from "./keys";
export { connectorName } from "./names";
export { browserLabel } from "../tools/browser";
export { isNotFound } from "../../core/client/errors";
