// What other features use of the conversation: the chat's records, the identity check that a
// sensitive answer asks for, and the rows' slots.
export type { ChatMessage, ToolCall } from "./chat-model";
export { segmentsOf } from "./chat-model";
export { IdentityMethods } from "./auto-allow/IdentityMethods";
export { answerTimerPiece, fillRowSlots, type RowSlots, type PaymentPlacement } from "./messages/slots";
export { isInternalTool } from "./chat-model/calls";
export { onChatCreated } from "./chat/created";
