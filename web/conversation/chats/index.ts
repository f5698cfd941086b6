export { ChatList, type ForkedChat } from "./ChatList";
export { useChatWindows, type ChatWindows } from "./windows";
export { TranscriptCache, CACHE_MAX } from "./logic";
export { EarlierMessages } from "./EarlierMessages";
