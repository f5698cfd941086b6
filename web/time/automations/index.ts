// The pieces of the automation pages that other pages use (the pages themselves are the router's
// lazy parts).
export { ComputerPicker, NextRun, StatusBadge } from "./parts";
export { nextOccurrences } from "./next";
export { RunEntry } from "./RunEntry";
