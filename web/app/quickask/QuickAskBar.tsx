// The Quick Ask window: one line to ask, sent to the main window's chat; Esc hides the bar.

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type MouseEvent } from "react";
import { desktopBridge, type Bridge } from "../../core/bridge";
import { desktopCommands } from "../../core/host/commands";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import buttons from "../../kit/Button.module.css";
import { questionOf, remember, walk, type WalkPosition } from "./history";
import styles from "./QuickAskBar.module.css";

// These live as long as the window's page; the bar itself is mounted afresh each time it is
// shown, and then offers the unsent text again, selected, so typing replaces it.
let history: string[] = [];
let draft = "";

export interface QuickAskProps {
  bridge?: Bridge;
}

/** The bar, mounted afresh (focused, text selected) whenever the desktop shows the window again. */
export function QuickAskPage({ bridge = desktopBridge }: QuickAskProps) {
  const [shown, setShown] = useState(0);
  useEffect(() => {
    let off: (() => void) | null = null;
    let ended = false;
    bridge.listen("quickask-shown", () => setShown((n) => n + 1)).then(
      (unlisten) => (ended ? unlisten() : (off = unlisten)),
      (err: unknown) => console.error('cannot listen to "quickask-shown"', err),
    );
    return () => {
      ended = true;
      off?.();
    };
  }, [bridge]);
  return <QuickAskBar key={shown} bridge={bridge} />;
}

function QuickAskBar({ bridge }: { bridge: Bridge }) {
  const commands = desktopCommands(bridge);
  const t = useTranslations("app.desktop.quickAsk");
  const [input, setInputState] = useState(() => draft);
  const [position, setPosition] = useState<WalkPosition>(null);
  const field = useRef<HTMLInputElement>(null);
  const setInput = (text: string) => {
    draft = text;
    setInputState(text);
  };

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const submit = () => {
    const text = questionOf(input);
    if (!text) return;
    history = remember(history, text);
    setInput("");
    setPosition(null);
    commands.call("quickask_submit", { text }).catch((err: unknown) => console.error("[quarn] Quick Ask not sent", err));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      // Enter that confirms an input method's composition is not a submit.
      if (e.nativeEvent.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      submit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      commands.call("quickask_hide").catch(() => {});
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      const step = walk(history, position, input, e.key === "ArrowUp" ? "up" : "down");
      if (!step) return;
      e.preventDefault();
      setPosition(step.position);
      setInput(step.input);
    }
  };

  // The bar is the window's handle: pressing anywhere but on a control moves the window.
  const onMouseDown = (e: MouseEvent<HTMLFormElement>) => {
    if (e.button !== 0 || (e.target as Element).closest("input, button")) return;
    commands.call("plugin:window|start_dragging").catch(() => {});
  };

  return (
    <form
      className={styles.bar}
      data-quickask=""
      onSubmit={(e: FormEvent) => {
        e.preventDefault();
        submit();
      }}
      onMouseDown={onMouseDown}
    >
      <Mascot size={30} className={styles.mascot} />
      <input
        ref={field}
        className={styles.input}
        value={input}
        placeholder={t("placeholder")}
        aria-label={t("label")}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => {
          setInput(e.target.value);
          setPosition(null);
        }}
        onKeyDown={onKeyDown}
      />
      <span className={styles.hints} aria-hidden="true">
        <span className={styles.hint}>{t("hintSend")}</span>
        <span className={styles.hint}>{t("hintClose")}</span>
      </span>
      <button type="submit" className={`${buttons.button} ${buttons.primary} ${styles.send}`} disabled={input.trim() === ""}>
        {t("send")}
      </button>
    </form>
  );
}
