// The rows of the message list and the scroller they sit in.
export { UserMessage, type UserMessageProps, type DeviceEntry } from "./UserMessage";
export { AssistantMessage, type AssistantMessageProps, type PlacedPayment } from "./AssistantMessage";
export { MessageList, type MessageListProps } from "./MessageList";
export { ToolGroup } from "./ToolGroup";
export { TerminalCard } from "./TerminalCard";
export { ToolDetails, detailText } from "./ToolDetails";
export { ApprovalCardView } from "./ApprovalCard";
export { FileChangesCard } from "./FileChangesCard";
export { JumpToLatest } from "./JumpToLatest";
export { useStickToBottom, easeShare, type StickToBottom } from "./useStickToBottom";
export { useToolOutput } from "./hooks";
export { undoOutcome, type UndoApi, type UndoResult, type Ask } from "./undo";
export { REVEAL_CPS, useReveal } from "./reveal";
export {
  RowServicesContext,
  TranscriptContext,
  ToolOutputContext,
  CardsContext,
  MessageContext,
  useCardsContext,
  useMessageContext,
  type RowServices,
  type ToolOutputComputer,
  type CardsContextValue,
  type MessageLookup,
} from "./context";
export {
  isTerminalCall,
  stepLabel,
  stepKinds,
  stepFailureReason,
  toolErrorText,
  groupCalls,
  groupLine,
  commandLine,
  commandState,
  terminalBadge,
  planOf,
  approvalResult,
} from "./steps";
