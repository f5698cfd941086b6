// Where the side panel and the workspaces store meet the signed-in frame: the stores around every
// page (so the chat page reaches them with `useDock`, `useWorkspace` and `useWorkspaces`), and the
// page's area with the panel beside it.

import { useLayoutEffect, useRef, type ReactNode } from "react";
import { useApp } from "../../core/session/context";
import { AutoAssignToasts, WorkspacesRoot } from "../workspaces";
import { WorkspaceProvider, useWorkspaceOptional } from "./provider";
import { SidePanel } from "./SidePanel";
import styles from "./dock.module.css";

export function DockFrame({ children }: { children?: ReactNode }) {
  const app = useApp();
  const userId = typeof app.user?.id === "string" ? app.user.id : "";
  return (
    <WorkspacesRoot>
      <WorkspaceProvider userId={userId} key={userId}>
        {children}
        <AutoAssignToasts />
      </WorkspaceProvider>
    </WorkspacesRoot>
  );
}

/** The page with the side panel at its right; the width they share decides how the panel shows. */
export function DockArea({ children }: { children?: ReactNode }) {
  const setRoom = useWorkspaceOptional()?.setRoom;
  const area = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el || !setRoom) return;
    setRoom(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const seen = new ResizeObserver(() => setRoom(el.clientWidth));
    seen.observe(el);
    return () => seen.disconnect();
  }, [setRoom]);
  return (
    <div ref={area} className={styles.area}>
      <div className={styles.areaPage}>{children}</div>
      <SidePanel />
    </div>
  );
}
