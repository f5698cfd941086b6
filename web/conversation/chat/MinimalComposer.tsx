// A plain text box that keeps the page's promise to its composer until the full composer takes
// its place: Enter sends (queues while a turn runs), Shift+Enter breaks the line, Ctrl+Enter
// sends now, Esc stops, and one button sends or stops.

import { forwardRef, useImperativeHandle, useRef, useState, type KeyboardEvent } from "react";
import { useTranslations } from "../../shell/i18n";
import { AppIcon } from "../icons";
import { IconButton } from "../kit";
import type { ComposerHandle, ComposerProps } from "../composer/contract";
import styles from "./chat.module.css";

export const MinimalComposer = forwardRef<ComposerHandle, ComposerProps>(function MinimalComposer({ chatId, streaming, send, stop, lastUserText, suggestion }, ref) {
  const t = useTranslations("app.chat");
  const [text, setText] = useState("");
  const box = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(
    ref,
    () => ({
      focus: () => box.current?.focus(),
      // A value set from script leaves the caret at its end.
      setText: (next) => setText(next),
      getText: () => box.current?.value ?? "",
      addFiles: () => {},
      // Without the outbox of the full composer the text simply stays in the box.
      park: (parked) => setText(parked),
    }),
    [],
  );

  const submit = (now: boolean) => {
    const value = text.trim();
    if (value === "") return;
    setText("");
    void send(value, [], now ? { now: true } : {});
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape" && streaming) {
      e.preventDefault();
      stop();
    } else if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit(e.ctrlKey || e.metaKey);
    } else if (e.key === "ArrowUp" && text === "" && lastUserText) {
      e.preventDefault();
      setText(lastUserText);
    } else if (e.key === "Tab" && text === "" && suggestion) {
      e.preventDefault();
      setText(suggestion);
    }
  };

  const showStop = streaming && text.trim() === "";
  return (
    <div className={styles.composer} data-composer="" data-chat={chatId ?? "new"}>
      <textarea
        ref={box}
        className={styles.input}
        rows={1}
        value={text}
        placeholder={suggestion ?? t("composer.placeholder")}
        aria-label={t("composer.placeholder")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {showStop ? (
        <IconButton label={t("page.stop")} className={styles.stopButton} onClick={stop} data-stop="">
          <AppIcon name="stop" size={16} />
        </IconButton>
      ) : (
        <IconButton label={t("page.send")} className={styles.sendButton} disabled={text.trim() === ""} onClick={() => submit(false)} data-send="">
          <AppIcon name="send" size={16} />
        </IconButton>
      )}
    </div>
  );
});
