// The finished-flow panel: a check mark drawn stroke by stroke, a title and a line, announced.

import styles from "./connections.module.css";

export function CheckDraw({ title, text }: { title: string; text?: string }) {
  return (
    <div className={styles.check} role="status">
      <svg viewBox="0 0 52 52" width="56" height="56" aria-hidden="true">
        <circle className={styles.checkCircle} cx="26" cy="26" r="24" fill="none" />
        <path className={styles.checkMark} fill="none" d="M15 27l7 7 15-16" />
      </svg>
      <strong>{title}</strong>
      {text && <p className={styles.checkText}>{text}</p>}
    </div>
  );
}
