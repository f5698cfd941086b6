// The user's own notes beside the chat, kept in this browser only: for this chat or for all
// chats, saved after a moment of quiet, written in Markdown with a preview and a word count.

import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { Markdown } from "../../../content/markdown";
import { Segmented } from "../../../kit/controls";
import { useDock, useWorkspace } from "../provider";
import type { DockSectionProps } from "../SidePanel";
import { NOTES_SAVE_MS, notesScopeKey, notesTarget, wordCount, writeNotes, type NotesScope } from "./logic";
import styles from "./sections.module.css";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const read = (key: string): string => {
  try {
    return storage()?.getItem(key) ?? "";
  } catch {
    return "";
  }
};

type Status = "idle" | "saving" | "saved" | "failed";

export function NotesSection(_props: DockSectionProps) {
  const t = useTranslations("app.dock.notes");
  const { userId } = useWorkspace();
  const sessionId = useDock().feed.sessionId;
  // This chat by default; "All chats" once chosen, and where no chat has started.
  const [chosen, setChosen] = useState<NotesScope>(() => (read(notesScopeKey(userId)) === "global" ? "global" : "chat"));
  const { scope, key } = notesTarget(chosen, sessionId);
  const [text, setText] = useState(() => read(key));
  const [shownKey, setShownKey] = useState(key);
  const [status, setStatus] = useState<Status>("idle");
  const [mode, setMode] = useState<"write" | "preview">("write");
  const pending = useRef<{ key: string; text: string; timer: ReturnType<typeof setTimeout> } | null>(null);

  const flush = () => {
    const p = pending.current;
    if (!p) return;
    clearTimeout(p.timer);
    pending.current = null;
    setStatus(writeNotes(storage(), p.key, p.text) ? "saved" : "failed");
  };

  // Another chat or scope shows its own text; the text waiting to be saved goes to its own key.
  if (shownKey !== key) {
    setShownKey(key);
    setText(read(key));
    setStatus("idle");
  }
  useEffect(() => () => flush(), [key]);

  const change = (next: string) => {
    setText(next);
    setStatus("saving");
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = { key, text: next, timer: setTimeout(flush, NOTES_SAVE_MS) };
  };

  const choose = (next: NotesScope) => {
    setChosen(next);
    try {
      storage()?.setItem(notesScopeKey(userId), next);
    } catch {
      // The choice is only remembered where storage allows.
    }
  };

  const words = wordCount(text);
  return (
    <div className={styles.notes} data-notes={scope}>
      <div className={styles.notesBar}>
        <Segmented<NotesScope>
          label={t("scope")}
          value={scope}
          onChange={choose}
          options={[
            ...(sessionId ? [{ value: "chat" as const, label: t("thisChat") }] : []),
            { value: "global" as const, label: t("allChats") },
          ]}
        />
        <Segmented<"write" | "preview"> label={t("mode")} value={mode} onChange={setMode} options={[{ value: "write", label: t("write") }, { value: "preview", label: t("preview") }]} />
      </div>
      {mode === "write" ? (
        <textarea className={styles.notesText} value={text} onChange={(e) => change(e.target.value)} placeholder={t("placeholder")} aria-label={t("label")} data-notes-text="" />
      ) : (
        <div className={styles.notesPreview}>{text.trim() ? <Markdown text={text} /> : <p className={styles.note}>{t("empty")}</p>}</div>
      )}
      <p className={styles.meta} data-notes-status={status}>
        {t("words", { count: words })} · {status === "saving" ? t("saving") : status === "failed" ? t("notSaved") : status === "saved" ? t("saved") : t("local")}
      </p>
    </div>
  );
}
