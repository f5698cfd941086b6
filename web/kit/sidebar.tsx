// A page's pieces of the signed-in frame's sidebar: its list, put into the sidebar's slot, and the
// button that shows the sidebar from the page's own header.

import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslations } from "../core/i18n/provider";
import { useSidebarOptional } from "../core/session/context";
import { IconButton } from "./Button";
import { AppIcon } from "./icons/app";

/** Puts a page's list into the sidebar. */
export function SidebarContent({ children }: { children: ReactNode }) {
  const sidebar = useSidebarOptional();
  if (!sidebar?.slot) return null;
  return createPortal(children, sidebar.slot);
}

/** The "Show sidebar" button of a page's own header. */
export function SidebarToggle({ className }: { className?: string }) {
  const sidebar = useSidebarOptional();
  const t = useTranslations("app.frame.sidebar");
  if (!sidebar || (sidebar.open && sidebar.desktop)) return null;
  return (
    <IconButton label={t("show")} className={className} onClick={() => sidebar.setOpen(true)} data-sidebar-toggle="">
      <AppIcon name={sidebar.desktop ? "sidebar" : "menu"} />
    </IconButton>
  );
}
