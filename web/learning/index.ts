// Learning: the study tools' data, targets, question and card views, and the study cards of chat replies.
export * from "./edu-api";
export * from "./types";
export * from "./use-edu";
export * from "./study/targets";
export * from "./study/chat-link";
export * from "./study/tools";
export * from "./study/seeded";
export { MenuButton, type MenuButtonItem, type MenuButtonProps } from "./study/MenuButton";
export { QuestionView, type QuestionViewProps } from "./question/QuestionView";
export { isAnswered, initialOrder, choiceStates, type ChoiceState } from "./question/logic";
export { FlipCard, type FlipCardProps } from "./cards/FlipCard";
export { cardFaces, type CardFaces } from "./cards/faces";
