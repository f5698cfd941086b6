// The signed-in application and its frame.
export { AppRoot } from "./AppRoot";
export { useApp, useAppOptional, useSidebarOptional, type AppContextValue, type AppUser, type SidebarState } from "./context";
export { SidebarContent, SidebarToggle } from "./Frame";
export { rewriteProductNameIn } from "./logic";
export type { Toast, ToastKind, ToastOptions } from "./toasts";
