// Learning: the study tools' data, targets, question and card views, and the study cards of chat replies.
export * from "./edu-api";
export * from "./types";
export * from "./use-edu";
export * from "./study/targets";
export * from "./study/chat-link";
export * from "./study/tools";
export * from "./study/seeded";
export { MenuButton, type MenuButtonItem, type MenuButtonProps } from "./study/MenuButton";
