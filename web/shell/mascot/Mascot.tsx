// The little character the calm screens show (start failure, offline, crash, not found).
// Decorative: it is hidden from assistive technology; the screen's text says what happened.

import styles from "./Mascot.module.css";

export type MascotPose = "idle" | "error" | "done";

export interface MascotProps {
  pose?: MascotPose;
  size?: number;
  className?: string;
}

function Face({ pose }: { pose: MascotPose }) {
  if (pose === "done") {
    return (
      <g className={styles.face}>
        <path d="M40 58 q6 -7 12 0" className={styles.line} />
        <path d="M68 58 q6 -7 12 0" className={styles.line} />
        <path d="M50 72 q10 10 20 0" className={styles.line} />
        <circle cx="36" cy="70" r="5" className={styles.cheek} />
        <circle cx="84" cy="70" r="5" className={styles.cheek} />
      </g>
    );
  }
  if (pose === "error") {
    return (
      <g className={styles.face}>
        <path d="M38 50 q6 -5 12 -6" className={styles.line} />
        <path d="M82 50 q-6 -5 -12 -6" className={styles.line} />
        <circle cx="46" cy="61" r="5" className={styles.eye} />
        <circle cx="74" cy="61" r="5" className={styles.eye} />
        <path d="M51 79 q4.5 -5 9 0 q4.5 5 9 0" className={styles.line} />
        <path d="M108 30 q6 9 0 13 q-6 -4 0 -13z" className={styles.drop} />
      </g>
    );
  }
  return (
    <g className={styles.face}>
      <circle cx="46" cy="58" r="5" className={styles.eye} />
      <circle cx="74" cy="58" r="5" className={styles.eye} />
      <path d="M52 72 q8 7 16 0" className={styles.line} />
    </g>
  );
}

export function Mascot({ pose = "idle", size = 120, className }: MascotProps) {
  return (
    <svg
      viewBox="0 0 120 120"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
      data-pose={pose}
      className={[styles.mascot, className].filter(Boolean).join(" ")}
    >
      <ellipse cx="60" cy="110" rx="30" ry="4" className={styles.shadow} />
      <path d="M60 14 C88 14 104 34 104 62 C104 88 86 104 60 104 C34 104 16 88 16 62 C16 34 32 14 60 14Z" className={styles.body} />
      <path d="M60 14 C88 14 104 34 104 62 C104 70 102 77 99 83 C94 52 78 30 48 18 C52 15 56 14 60 14Z" className={styles.shade} />
      <circle cx="60" cy="10" r="5" className={styles.antenna} />
      <path d="M60 15 v-4" className={styles.stem} />
      <Face pose={pose} />
    </svg>
  );
}
