// The chat header's workspace chip: the workspace the chat is in ("In {name}"), or, for a new
// chat opened from a workspace, the one its first message joins; its menu opens the workspace,
// moves the chat to another one, or takes it out.

import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Chip } from "../../kit/Chip";
import { ChipCaret, MenuItem, PopupMenu } from "../../kit/menu";
import { useWorkspaces, useWorkspacesStore } from "./hooks";
import { MoveDialog } from "./MoveDialog";
import { workspacePath, type WorkspaceMarkData } from "./store";
import { WorkspaceMark } from "./views";

export interface ChatWorkspaceChipProps {
  /** The open chat, or null for a new one. */
  sessionId: string | null;
  /** The chat's workspace as the chat list has it. */
  listed: WorkspaceMarkData | null;
  /** A new chat's workspace from the address (`ws`). */
  pending: string | null;
  /** The new chat is not to join `pending` after all. */
  onClearPending: () => void;
}

export function ChatWorkspaceChip({ sessionId, listed, pending, onClearPending }: ChatWorkspaceChipProps) {
  const t = useTranslations("app.workspaces");
  const store = useWorkspacesStore();
  const { assigned } = useWorkspaces();
  const { toast } = useApp();
  const router = useRouter();
  const [open, setOpen] = useState(false);
  const [moving, setMoving] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => void store.load(), [store]);
  // A move made here or by the service since the list was read knows better.
  const known = sessionId ? assigned[sessionId] : undefined;
  const mark = sessionId ? (known !== undefined ? known : listed) : pending ? store.workspace(pending) : null;
  if (!mark) return null;
  const remove = () => {
    if (!sessionId) return onClearPending();
    store.moveSession(sessionId, null).then(
      () => toast(t("removed"), "success"),
      (err: unknown) => toast(errorMessage(err), "error"),
    );
  };
  return (
    <>
      <Chip ref={button} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)} data-workspace-chip={mark.id} data-pending={sessionId ? undefined : ""}>
        <WorkspaceMark emoji={mark.emoji} color={mark.color} size="sm" />
        <span>{t("chip.in", { name: mark.name })}</span>
        <ChipCaret open={open} />
      </Chip>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} label={t("chip.menu")}>
        <MenuItem onSelect={() => router.push(workspacePath(mark.id))}>{t("chip.open")}</MenuItem>
        {sessionId && <MenuItem onSelect={() => setMoving(true)}>{t("chip.move")}</MenuItem>}
        <MenuItem onSelect={remove}>{t("chip.remove")}</MenuItem>
      </PopupMenu>
      <MoveDialog sessionId={moving ? sessionId : null} current={mark.id} onClose={() => setMoving(false)} />
    </>
  );
}
