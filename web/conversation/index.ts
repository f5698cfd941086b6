// What other features use of the conversation: the chat's records, the identity check that a
// sensitive answer asks for, and the rows' slots.
export type { ApprovalCard, ChatMessage, ToolCall } from "./chat-model";
export { segmentsOf } from "./chat-model";
export { IdentityMethods } from "./auto-allow/IdentityMethods";
export { answerTimerPiece, fillRowSlots, type RowSlots, type PaymentPlacement, type ChatHelpers, type ApprovalAnswer, type RunCardSlotProps } from "./messages/slots";
// How the first run connects accounts, filled by the app from the account feature.
export { fillFirstRunSlots, type FirstRunConnect, type FirstRunConnection } from "./firstrun/slots";
export type { HelperTarget } from "./composer/contract";
export { useOpenAsks, useSwarmLive, ROOT_KEY, memberKey, parseMemberKey } from "./helpers";
// What agent cards read of the chat around them: its card records and how to send an answer.
export { useCardsContext, useMessageContext, CardsContext, MessageContext, type CardsContextValue, type MessageLookup } from "./messages/context";
export { isInternalTool } from "./chat-model/calls";
export { onChatCreated } from "./chat/created";
// What the activity page reads of today's chats: their transcripts and the tool steps in them.
export { buildTranscript, isQuietCall, isToolFailure } from "./chat-model";
export { stepSummary, parseBrowserTool, host } from "./tools";
export { chatTitle, isRunActiveState } from "./helpers";
// The study cards in replies share a promise cache and show a plain snippet of notes.
export { promiseCache, plainSnippet, type PromiseCache } from "./helpers";
export { OPEN_DEVICE_PICKER } from "./chat/ChatDevices";
export { ContextRing, useContextMeter } from "./composer/ContextMeter";
// The Auto mode block of the settings page saves through these.
export { readAutoAllow, setAutoAllowAll, setAutoAllowAction, countAutoAllowed, autoAllowCheckbox, saveAutoAllow, type IdentityMethod } from "./auto-allow/logic";
export { ConfirmIdentityDialog, useSettingsPatch } from "./auto-allow/ConfirmIdentityDialog";
// The settings page's notifications section: this device's switch and the preferences store.
export {
  useNotifySetup,
  NotifySetupError,
  useNotifyPrefs,
  previewsHidden,
  isDeviceMuted,
  QUIET_HOURS_DEFAULT,
  type GlobalChange,
  type PrivacyChange,
  type NotifyPrefsStore,
  type LoadedNotifyPrefs,
} from "./notify";
// The first run's interests, changed again from the settings page.
export { PersonaliseSetting } from "./firstrun/Personalise";
