// The chat model: transcript rows from a chat's history and runs, and the streaming reducer that
// grows the live answer. Pure functions only; the chat page does the fetching and the timers.
export * from "./types";
export { applyChatEvent, stopRow, planItems, hasShowable } from "./reducer";
export { buildTranscript, type TranscriptOptions } from "./transcript";
export { segmentsOf, approvalSlots, type Segment } from "./segments";
export { runFailureText, isContextFullFailure, isStaleFailureText } from "./failure";
export { parseToolResult, isToolFailure, isCancelledResult } from "./results";
export {
  isInternalTool,
  isQuietCall,
  toolCallsOf,
  splitToolCalls,
  toolTimeline,
  patchRunningCall,
  applyToolProgress,
  recoverCloudBrowserFailures,
  settleRunningCalls,
  failStaleCalls,
  stoppedCallsFromState,
  type StoredCall,
  type StoppedEntry,
} from "./calls";
export { mergeToolResults, lastTurn, endedWithStop } from "./merge";
export { alignRunsToTurns, runOrder, runsByAssistant } from "./runs";
export {
  approvalFromEvent,
  approvalState,
  setApprovalState,
  stripApprovalPositions,
  placeAnsweredApprovals,
  addAnsweredApprovals,
  answeredRequestIds,
} from "./approvals";
export { acceptLiveEvent, liveBuffer, reconcileUserMessage, attachRow, insertSteer, markInterrupted, keepFailedTail, multiDeviceRows } from "./live";
export {
  splitMultimodal,
  isDelegationBatchText,
  isResumeText,
  isCompactionText,
  parseCompaction,
  compactionSummary,
  continueChatPrompt,
  parseContinueBlock,
  isOutOfBandText,
  splitAttachmentsBlock,
  stripBackgroundNotes,
  visibleAssistantText,
  reasoningText,
  interruptionKind,
  interruptedReplyKind,
  isEmptyAssistantText,
  isInterruptedTurnText,
  stopReason,
  userRowDisplay,
  type StoredAttachment,
  type UserRowShow,
} from "./texts";
