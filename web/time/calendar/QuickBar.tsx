// The quick bar: in add mode a typed line is read by the service (a preview 260 ms after the
// typing stops, only the newest answer counting) and added as an event or a to-do; in ask mode
// "find 45 min for review tomorrow" looks for free time and anything else goes to the chat.

import { useEffect, useRef, useState } from "react";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Button, IconButton } from "../../kit/Button";
import { AppIcon } from "../../kit/icons/app";
import { formatter } from "../tasks/days";
import { timeText } from "./GridBody";
import { readPreview, PARSE_AFTER_MS, PARSE_MIN_CHARS, type Preview } from "./quick";
import styles from "./views.module.css";

export type QuickMode = "add" | "ask";

export interface QuickBarProps {
  mode: QuickMode;
  setMode: (mode: QuickMode) => void;
  parse: (text: string) => Promise<unknown>;
  /** Adds the line as its preview says (null: not read yet); resolves once done. */
  add: (text: string, preview: Preview | null) => Promise<void>;
  ask: (text: string) => Promise<void>;
  /** Focuses the field whenever this changes. */
  focusKey?: number;
  onClose?: () => void;
}

export function QuickBar({ mode, setMode, parse, add, ask, focusKey, onClose }: QuickBarProps) {
  const t = useTranslations("app.time.calendar");
  const locale = useLocale();
  const [text, setText] = useState("");
  const [preview, setPreview] = useState<{ text: string; value: Preview } | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const asked = useRef(0);

  useEffect(() => {
    if (focusKey) field.current?.focus();
  }, [focusKey, mode]);

  useEffect(() => {
    const typed = text.trim();
    if (mode !== "add" || typed.length < PARSE_MIN_CHARS) return;
    const n = ++asked.current;
    const timer = setTimeout(() => {
      parse(typed).then(
        (answer) => n === asked.current && setPreview({ text: typed, value: readPreview(answer, typed) }),
        () => n === asked.current && setPreview(null),
      );
    }, PARSE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [text, mode, parse]);

  const shown = preview && preview.text === text.trim() && text.trim().length >= PARSE_MIN_CHARS ? preview.value : null;
  const submit = async () => {
    const typed = text.trim();
    if (!typed || busy) return;
    setBusy(true);
    try {
      if (mode === "add") await add(typed, shown);
      else await ask(typed);
      setText("");
      setPreview(null);
      asked.current++;
    } finally {
      setBusy(false);
    }
  };

  const when = (ms: number) => `${formatter(locale, { weekday: "short", month: "short", day: "numeric" }).format(ms)} ${timeText(locale, ms)}`;
  return (
    <form
      className={styles.quick}
      data-quick={mode}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div className={styles.quickRow}>
        <IconButton label={mode === "add" ? t("quick.switchAsk") : t("quick.switchAdd")} size="sm" onClick={() => setMode(mode === "add" ? "ask" : "add")} data-quick-switch>
          <AppIcon name={mode === "add" ? "plus" : "sparkle"} size={16} />
        </IconButton>
        <input
          ref={field}
          className={styles.quickInput}
          value={text}
          placeholder={mode === "add" ? t("quick.addPlaceholder") : t("quick.askPlaceholder")}
          aria-label={mode === "add" ? t("quick.add") : t("quick.ask")}
          onChange={(e) => {
            // "/" at the start of an empty add line switches to asking.
            if (mode === "add" && text === "" && e.target.value === "/") {
              setMode("ask");
              return;
            }
            setText(e.target.value);
          }}
          onKeyDown={(e) => {
            if (e.key === "Escape" && onClose) {
              e.preventDefault();
              e.stopPropagation();
              onClose();
            }
          }}
          data-quick-input
        />
        <Button type="submit" size="sm" variant="primary" disabled={!text.trim() || busy}>
          {mode === "add" ? t("quick.add") : t("quick.ask")}
        </Button>
      </div>
      {mode === "add" && shown && (
        <p className={styles.preview} aria-live="polite" data-preview={shown.kind}>
          {shown.kind === "event" ? (
            <>
              <AppIcon name="calendar" size={14} /> <strong>{shown.title}</strong> · {shown.start !== null ? when(shown.start) : t("quick.noTime")}
              {shown.location ? ` · ${shown.location}` : ""}
            </>
          ) : (
            <>
              <AppIcon name="check-circle" size={14} /> {t("quick.todo")} <strong>{shown.title}</strong>
              {shown.dueDate ? ` · ${formatter(locale, { weekday: "short", month: "short", day: "numeric" }).format(new Date(`${shown.dueDate}T00:00`))}` : ""}
            </>
          )}
        </p>
      )}
    </form>
  );
}
