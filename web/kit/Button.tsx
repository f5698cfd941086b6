import type { ButtonHTMLAttributes, Ref } from "react";
import styles from "./Button.module.css";
import { cx } from "./cx";

export type ButtonVariant = "primary" | "plain" | "quiet" | "danger";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "sm" | "md";
  ref?: Ref<HTMLButtonElement>;
}

/** The one button. Primary buttons are marked so a dialog's Enter key can find its only one. */
export function Button({ variant = "plain", size = "md", className, type = "button", ...rest }: ButtonProps) {
  const primary = variant === "primary" || variant === "danger";
  return (
    <button
      {...rest}
      type={type}
      data-primary={primary || undefined}
      className={cx(styles.button, styles[variant], size === "sm" && styles.small, className)}
    />
  );
}

/** A button that shows only an icon; `label` names it for assistive technology and as its tooltip. */
export function IconButton({ label, size = "md", className, children, ...rest }: Omit<ButtonProps, "variant"> & { label: string }) {
  return (
    <button
      {...rest}
      type="button"
      aria-label={label}
      title={label}
      className={cx(styles.button, styles.quiet, styles.icon, size === "sm" && styles.small, className)}
    >
      {children}
    </button>
  );
}
