// Workspaces: the store, its hooks and what the chat shows of them.
export * from "./store";
export * from "./brief";
export { WorkspacesRoot, useWorkspaces, useWorkspaceDetail, useWorkspacesStore } from "./hooks";
export { AutoAssignToasts, WorkspaceSuggestionBar, WorkspaceMark, AUTO_ASSIGN_TOAST_MS } from "./views";
export { WorkspaceDialog, workspaceFormValid, type WorkspaceDialogProps } from "./WorkspaceDialog";
export { MoveDialog, type MoveDialogProps } from "./MoveDialog";
export { ChatWorkspaceChip, type ChatWorkspaceChipProps } from "./ChatWorkspaceChip";
