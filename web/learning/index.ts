// Learning: the school account's service calls (its pages come later).
export * from "./edu-api";
