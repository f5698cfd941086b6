// The chat page's header: the way back to the sidebar, the chat's title, the chat's options (its
// answer timer) and the side panel's toggle.

import { useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import type { AmbrelClient } from "../../core/client";
import { IconButton, Popover, SidebarToggle } from "../../kit";
import { AppIcon } from "../../kit/icons/app";
import { DockToggle, useDockOptional } from "../dock";
import { rowSlots } from "../messages/slots";
import styles from "./chat.module.css";

export interface ChatHeaderProps {
  client: AmbrelClient;
  chatId: string | null;
  /** The title, or what stands in its place (the rename field). */
  title: ReactNode;
  /** Chips after the title (where the chat runs, its computers, its workspace). */
  chips?: ReactNode;
  /** Tools before the options (the devices pill). */
  tools?: ReactNode;
  /** More rows of the options' pop-up. */
  options?: ReactNode;
}

export function ChatHeader({ client, chatId, title, chips, tools, options }: ChatHeaderProps) {
  const t = useTranslations("app.chat.header");
  const dock = useDockOptional();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const TimerSetting = rowSlots().answerTimerSetting;
  return (
    <header className={styles.header} data-chat-header="">
      <SidebarToggle />
      <div className={styles.headerTitle}>{title}</div>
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
