// A long text (a command, a step's input or output) shown cut to its first lines and characters,
// with "Show all" / "Show less": a megabyte of arguments costs the page only what it shows.

import { useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { cutChars, withinChars } from "../../core/schemas/text";
import type { T } from "./steps";
import styles from "./messages.module.css";

export interface Fold {
  /** Lines shown while folded. */
  lines: number;
  /** Characters shown while folded. */
  chars: number;
}

/**
 * What "Show all" shows at most: laying out megabytes of text takes the page seconds, and no one
 * reads that far in a card (copying takes the whole text).
 */
export const SHOWN_MAX_CHARS = 50_000;

/** How commands fold: on a card, in a terminal and in a step's details alike. */
export const COMMAND_FOLD: Fold = { lines: 6, chars: 2_000 };

/** The text as shown folded, and whether folding cut anything. */
export function foldText(text: string, { lines, chars }: Fold): { shown: string; cut: boolean } {
  let end = -1;
  for (let n = 0; n < lines; n++) {
    end = text.indexOf("\n", end + 1);
    if (end < 0) break;
  }
  const head = end < 0 ? text : text.slice(0, end);
  const shown = withinChars(head, chars) ? head : `${cutChars(head, chars)}…`;
  return { shown, cut: shown !== text };
}

export interface FoldedTextProps {
  text: string;
  fold: Fold;
  className?: string;
  /** Shown before the text inside the same block (a prompt). */
  before?: ReactNode;
  /** Added to "Show all" (a line count). */
  count?: string;
}

export function FoldedText({ text, fold, className, before, count }: FoldedTextProps) {
  const t = useTranslations("app.messages") as T;
  const [all, setAll] = useState(false);
  const { shown, cut } = foldText(text, fold);
  return (
    <>
      <pre className={className}>
        {before}
        {all ? (withinChars(text, SHOWN_MAX_CHARS) ? text : `${cutChars(text, SHOWN_MAX_CHARS)}…`) : shown}
      </pre>
      {cut && (
        <button type="button" className={styles.linkButton} aria-expanded={all} onClick={() => setAll(!all)}>
          {all ? t("showLess") : count ? `${t("showAll")} · ${count}` : t("showAll")}
        </button>
      )}
    </>
  );
}
