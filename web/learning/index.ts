// Learning: the study tools' data and targets. Sign-in imports this index, so it holds no views
// and nothing heavy; the chat page and the study pages import the views from their own files.
export * from "./edu-api";
export * from "./types";
export * from "./use-edu";
export * from "./study/targets";
export * from "./study/seeded";
