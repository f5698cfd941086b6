// The chat page: turns, streaming, the steer queue and stopping.
export { default as Chat } from "./Chat";
export { ChatController, type ChatDeps, type ChatSnapshot, type TurnActivity } from "./controller";
