// Copying to the clipboard with a moment's "Copied": the one copy button of the pages (each
// place keeps its own time and words), and a read-only field with its copy button beside it.

import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { copyText } from "./clipboard";
import { cx } from "./cx";
import styles from "./copy.module.css";

/** How long "Copied" shows unless a place says otherwise. */
export const COPIED_MS = 1_400;

export interface CopyButtonProps {
  /** What to copy, read at the press. */
  text: string | (() => string);
  /** The button's name ("Copy code"); "Copy" when not given. */
  label?: string;
  /** What the button shows while idle; the label when not given. */
  idle?: ReactNode;
  /** What it says after copying; "Copied" when not given. */
  copiedLabel?: string;
  ms?: number;
  className?: string;
  children?: ReactNode;
  onCopied?: () => void;
}

export function CopyButton({ text, label, idle, copiedLabel, ms = COPIED_MS, className, children, onCopied }: CopyButtonProps) {
  const t = useTranslations("app.kit");
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const name = label ?? t("copy");
  const done = copiedLabel ?? t("copied");
  const copy = async () => {
    if (!(await copyText(typeof text === "function" ? text() : text))) return;
    setCopied(true);
    onCopied?.();
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), ms);
  };
  return (
    <button type="button" className={className ?? styles.button} onClick={() => void copy()} aria-label={copied ? done : name} title={name} data-copied={copied || undefined}>
      {children}
      <span aria-live="polite">{copied ? done : (idle ?? name)}</span>
    </button>
  );
}

/** A read-only value (a link, a token) with its copy button. */
export function CopyField({ value, label, className, ms }: { value: string; label: string; className?: string; ms?: number }) {
  const id = useId();
  return (
    <div className={cx(styles.field, className)}>
      <label htmlFor={id} className="visually-hidden">
        {label}
      </label>
      <input id={id} className={styles.input} readOnly value={value} onFocus={(e) => e.currentTarget.select()} />
      <CopyButton text={value} ms={ms} />
    </div>
  );
}
