// The chat header's project chip: the project a chat works in, or, for a new chat started with
// "New chat in {name}", the one it will join; its menu opens the project's workbench, and a new
// chat can still start outside the project.

import { useRef, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { Chip } from "../kit/Chip";
import { ChipCaret, MenuItem, PopupMenu } from "../kit/menu";
import { useFactoryOptional } from "./FactoryProvider";
import type { Project, ProjectChatRow } from "./model";
import { joinedProjectOf, setPendingProject, usePendingProject } from "./pending";

/** Which project holds a chat: the one its lists name, else the one it joined in this window. */
export function projectOfChat(
  sessionId: string,
  projects: readonly Project[],
  rows: Readonly<Record<string, readonly ProjectChatRow[]>>,
  joined: string | null,
): Project | null {
  const listed = projects.find((p) => (rows[p.id] ?? []).some((r) => r.chat.sessionId === sessionId));
  return listed ?? projects.find((p) => p.id === joined) ?? null;
}

export function ChatProjectChip({ sessionId }: { sessionId: string | null }) {
  const t = useTranslations("app.code.chip");
  const factory = useFactoryOptional();
  const pending = usePendingProject();
  const router = useRouter();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const projects = factory?.projects ?? [];
  const project = sessionId
    ? projectOfChat(sessionId, projects, factory?.rows ?? {}, joinedProjectOf(sessionId))
    : (projects.find((p) => p.id === pending?.projectId) ?? null);
  if (!project) return null;
  return (
    <>
      <Chip ref={button} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)} data-project-chip={project.id} data-pending={sessionId ? undefined : ""}>
        <span aria-hidden="true">{project.emoji}</span>
        <span>{t("in", { name: project.name })}</span>
        <ChipCaret open={open} />
      </Chip>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} label={t("menu")}>
        <MenuItem onSelect={() => router.push(`/app/code?project=${encodeURIComponent(project.id)}`)}>{t("open")}</MenuItem>
        {!sessionId && <MenuItem onSelect={() => setPendingProject(null)}>{t("leave")}</MenuItem>}
      </PopupMenu>
    </>
  );
}
