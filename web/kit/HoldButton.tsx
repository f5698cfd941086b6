// The press-and-hold confirm button: an answer with consequences needs a deliberate second of
// pressure, or two presses from the keyboard or assistive technology, never a stray click.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Spinner } from "./icons/marks";
import buttons from "./Button.module.css";
import { cx } from "./cx";
import styles from "./HoldButton.module.css";

export type HoldPhase = "idle" | "holding" | "done" | "hint" | "confirm";

export const HOLD_MS = 1000;
export const DONE_MS = 1200;
export const HINT_MS = 1600;
export const CONFIRM_MS = 5000;
/** A click this soon after a pointer or key contact belongs to that contact, not to assistive technology. */
export const CONTACT_MS = 800;

export interface HoldButtonProps {
  label: string;
  describedBy?: string;
  tone?: "primary" | "danger";
  disabled?: boolean;
  busy?: boolean;
  onConfirm(): void;
  className?: string;
  actionId?: string;
}

const isPressKey = (key: string) => key === " " || key === "Enter";

export function HoldButton({ label, describedBy, tone = "primary", disabled = false, busy = false, onConfirm, className, actionId }: HoldButtonProps) {
  const t = useTranslations("app.kit.hold");
  const [phase, setPhaseState] = useState<HoldPhase>("idle");
  const phaseRef = useRef<HoldPhase>("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const lastContact = useRef(Number.NEGATIVE_INFINITY);
  const confirmRef = useRef(onConfirm);
  useLayoutEffect(() => {
    confirmRef.current = onConfirm;
  });
  const inert = disabled || busy;

  useEffect(() => () => clearTimeout(timer.current), []);
  // Disabled or busy mid-hold: the hold is over.
  useEffect(() => {
    if (inert && (phaseRef.current === "holding" || phaseRef.current === "confirm")) to("idle");
  });

  function to(next: HoldPhase, after?: { ms: number; then: () => void }) {
    clearTimeout(timer.current);
    phaseRef.current = next;
    setPhaseState(next);
    if (after) timer.current = setTimeout(after.then, after.ms);
  }
  const idle = () => to("idle");
  const confirm = () => {
    to("done", { ms: DONE_MS, then: idle });
    confirmRef.current();
  };
  const press = () => {
    lastContact.current = Date.now();
    if (inert || phaseRef.current === "holding" || phaseRef.current === "done") return;
    to("holding", { ms: HOLD_MS, then: confirm });
  };
  const release = () => {
    lastContact.current = Date.now();
    if (phaseRef.current === "holding") to("hint", { ms: HINT_MS, then: idle });
  };

  const onPointerDown = (e: PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0 || !e.isPrimary) return;
    press();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!isPressKey(e.key)) return;
    e.preventDefault();
    if (!e.repeat) press();
  };
  const onKeyUp = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!isPressKey(e.key)) return;
    e.preventDefault();
    release();
  };
  const onClick = (e: MouseEvent<HTMLButtonElement>) => {
    // Only clicks with no pointer behind them (keyboard activation, assistive technology).
    if (inert || e.detail !== 0 || Date.now() - lastContact.current <= CONTACT_MS) return;
    if (phaseRef.current === "confirm") confirm();
    else if (phaseRef.current === "idle" || phaseRef.current === "hint") to("confirm", { ms: CONFIRM_MS, then: idle });
  };

  const text = busy
    ? t("busy")
    : phase === "holding"
      ? t("keep")
      : phase === "hint"
        ? t("hint")
        : phase === "confirm"
          ? t("again")
          : label;
  return (
    <button
      type="button"
      className={cx(buttons.button, tone === "danger" ? buttons.danger : buttons.primary, styles.hold, className)}
      data-primary
      data-phase={phase}
      data-action-id={actionId}
      aria-label={busy ? t("busy") : t("name", { label })}
      aria-describedby={describedBy}
      aria-busy={busy || undefined}
      disabled={disabled}
      onPointerDown={onPointerDown}
      onPointerUp={release}
      onPointerLeave={release}
      onPointerCancel={release}
      onKeyDown={onKeyDown}
      onKeyUp={onKeyUp}
      onBlur={release}
      onClick={onClick}
      onContextMenu={(e) => e.preventDefault()}
    >
      <span className={styles.fill} aria-hidden="true" />
      {busy && <Spinner size={14} />}
      <span className={styles.text} aria-live="polite">
        {text}
      </span>
    </button>
  );
}
