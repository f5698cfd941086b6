import type { ButtonHTMLAttributes, Ref } from "react";
import styles from "./chip.module.css";
import { cx } from "./cx";

export interface ChipProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** Shown as chosen: a switch that is on, or a picked option among several. */
  selected?: boolean;
  size?: "sm" | "md";
  ref?: Ref<HTMLButtonElement>;
}

/**
 * The pill-shaped button: the composer's switches and menu openers, suggestions, a choice among
 * several, a file to open. An icon before the text tightens the left padding; `ChipCaret` after it
 * says it opens a menu. Whoever uses it as a switch sets `aria-pressed`.
 */
export function Chip({ selected = false, size = "sm", className, type = "button", ...rest }: ChipProps) {
  return <button {...rest} type={type} className={cx(styles.chip, size === "md" && styles.medium, selected && styles.selected, className)} />;
}
