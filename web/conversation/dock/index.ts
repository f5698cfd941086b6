// The chat's side panel: its store, its opening rules and its view.
export * from "./state";
export { WorkspaceProvider, useDock, useDockOptional, useWorkspace, EMPTY_FEED, type DockFeed, type DockSend, type DockValue, type WorkspaceLayout } from "./provider";
export { useLiveBrowser, type LiveBrowser, type LiveTab } from "./live";
export { SidePanel, DockToggle, registerDockSection, type DockSectionProps } from "./SidePanel";
