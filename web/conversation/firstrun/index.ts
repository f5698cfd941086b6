// First run and starters of an empty chat.
export { EmptyChat, forgetPendingStarter, type EmptyChatProps } from "./EmptyChat";
export * from "./logic";
export * from "./starters";
