// The chat page's header: the way back to the sidebar, the chat's title, the chat's options (its
// answer timer) and the side panel's toggle.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { renameTitle } from "../chats/logic";
import { RenameField } from "../chats/RenameField";
import { useTranslations } from "../../core/i18n";
import type { AmbrelClient } from "../../core/client";
import { IconButton, Popover, SidebarToggle, cx } from "../../kit";
import { AppIcon } from "../../kit/icons/app";
import { DockToggle, useDockOptional } from "../dock";
import { rowSlots } from "../messages/slots";
import styles from "./chat.module.css";

export interface ChatHeaderProps {
  client: AmbrelClient;
  chatId: string | null;
  title: string;
  /** Saves a new title; answers the error to show, or null once saved. Absent: the title is not editable. */
  onRename?: (title: string) => Promise<string | null>;
  /** Chips after the title (where the chat runs, its computers, its workspace). */
  chips?: ReactNode;
  /** Tools before the options (the devices pill). */
  tools?: ReactNode;
  /** More rows of the options' pop-up. */
  options?: ReactNode;
}

export function ChatHeader({ client, chatId, title, onRename, chips, tools, options }: ChatHeaderProps) {
  const t = useTranslations("app.chat.header");
  const dock = useDockOptional();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const TimerSetting = rowSlots().answerTimerSetting;
  return (
    <header className={styles.header} data-chat-header="">
      <SidebarToggle />
      {onRename ? <EditableTitle title={title} onRename={onRename} /> : <div className={styles.headerTitle}>{title}</div>}
      {chips && <div className={styles.headerChips}>{chips}</div>}
      <div className={styles.headerTools}>
        {tools}
        {chatId && (
          <IconButton ref={button} label={t("options")} aria-expanded={open} onClick={() => setOpen((o) => !o)} data-chat-options="">
            <AppIcon name="sliders" />
          </IconButton>
        )}
        {dock && <DockToggle />}
      </div>
      {chatId && (
        <Popover open={open} onClose={() => setOpen(false)} anchor={button} placement="bottom-end" label={t("options")}>
          <div className={styles.options}>
            <TimerSetting client={client} sessionId={chatId} />
            {options}
          </div>
        </Popover>
      )}
    </header>
  );
}

/**
 * The title, renamed in place: Enter or leaving the field saves (a blank or unchanged title does
 * nothing), Escape cancels; a refused name says why and the field opens again with what was typed.
 */
function EditableTitle({ title, onRename }: { title: string; onRename: (title: string) => Promise<string | null> }) {
  const t = useTranslations("app.chats.rename");
  const [editing, setEditing] = useState<string | null>(null);
  // A rename ended by a key (Enter, Escape) puts the focus back on the title.
  const button = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  useEffect(() => {
    if (editing !== null || !refocus.current) return;
    refocus.current = false;
    button.current?.focus();
  }, [editing]);
  const save = async (typed: string, byKey: boolean) => {
    refocus.current = byKey;
    setEditing(null);
    const next = renameTitle(typed, title);
    if (next === null) return;
    if ((await onRename(next)) !== null) setEditing(typed);
  };
  if (editing === null) {
    return (
      <button ref={button} type="button" className={cx(styles.headerTitle, styles.titleButton)} onClick={() => setEditing(title)} title={t("label")} data-chat-title="" dir="auto">
        {title}
      </button>
    );
  }
  return <RenameField className={styles.titleInput} label={t("label")} initial={editing} onSave={(typed, byKey) => void save(typed, byKey)}
      onCancel={() => {
        refocus.current = true;
        setEditing(null);
      }} marker="data-chat-title-input" />;
}
