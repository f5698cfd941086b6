// The product's marks, the spinner and the run mark.
import { cx } from "../cx";
import styles from "./marks.module.css";

/** The round product mark; `pulse` lets it breathe while something is under way. */
export function QuarnMark({ size = 28, pulse = false, className }: { size?: number; pulse?: boolean; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false" className={cx(styles.mark, pulse && styles.pulse, className)}>
      <circle cx="16" cy="16" r="15" fill="currentColor" />
      <circle cx="15" cy="15" r="7" fill="none" stroke="var(--mark-inner, var(--on-accent))" strokeWidth="2.6" />
      <path d="M19 19l5 5" stroke="var(--mark-inner, var(--on-accent))" strokeWidth="2.6" strokeLinecap="round" />
    </svg>
  );
}

/** The product's logo: the mark and the name, in colour or monochrome. */
export function QuarnLogo({ mono = false, size = 24, className }: { mono?: boolean; size?: number; className?: string }) {
  return (
    <span className={cx(styles.logo, mono && styles.mono, className)}>
      <QuarnMark size={size} />
      <span>Quarn AI</span>
    </span>
  );
}

/** A circle and a spinning arc. */
export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" aria-hidden="true" focusable="false" className={className}>
      <circle cx="8" cy="8" r="6" opacity="0.2" />
      <path className={styles.spin} d="M8 2a6 6 0 0 1 6 6" />
    </svg>
  );
}

export type RunStatus = "running" | "done" | "failed";

/** A run's state: a spinning arc while running, a check when done, a cross when failed. */
export function RunMark({ status, size = 16, className }: { status: RunStatus; size?: number; className?: string }) {
  if (status === "running") return <Spinner size={size} className={className} />;
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false" className={cx(status === "done" ? styles.done : styles.failed, className)}>
      {status === "done" ? <path d="M3.5 8.5l3 3 6-6.5" /> : <path d="M4.5 4.5l7 7M11.5 4.5l-7 7" />}
    </svg>
  );
}
