// The automation pages, and the pieces the personal agents' pages take from them.
export { AutomationsPage } from "./AutomationsPage";
export { AutomationDetailPage } from "./AutomationDetailPage";
export { ComputerPicker, NextRun, StatusBadge } from "./parts";
export { nextOccurrences } from "./next";
