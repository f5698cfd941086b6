// The side panel's sections, put in its named slots before the signed-in app first renders;
// each loads when first shown.

import { lazy } from "react";
import { registerDockSection, useDock, type DockSectionProps } from "../../conversation/dock";

const sections = () => import("../../conversation/dock/sections");
const ChatFiles = lazy(() => import("../../files/ChatFiles").then((m) => ({ default: m.ChatFiles })));

function FilesSection(_props: DockSectionProps) {
  return <ChatFiles sessionId={useDock().feed.sessionId} />;
}

registerDockSection("browser", lazy(() => sections().then((m) => ({ default: m.BrowserSection }))));
registerDockSection("activity", lazy(() => sections().then((m) => ({ default: m.ActivitySection }))));
registerDockSection("notes", lazy(() => sections().then((m) => ({ default: m.NotesSection }))));
registerDockSection("web", lazy(() => sections().then((m) => ({ default: m.WebSection }))));
registerDockSection("tool", lazy(() => sections().then((m) => ({ default: m.ToolSection }))));
registerDockSection("files", FilesSection);
