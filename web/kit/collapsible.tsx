// A titled section whose body opens and closes from its head.
import { useId, type ReactNode } from "react";
import { cx } from "./cx";
import { CaretIcon } from "./glyphs";
import styles from "./collapsible.module.css";

export interface CollapsibleSectionProps {
  title: ReactNode;
  /** A number beside the title (what the section holds). */
  count?: number;
  open: boolean;
  onToggle: (open: boolean) => void;
  /** Controls at the end of the head, outside the toggle. */
  actions?: ReactNode;
  /** The heading's level (2 by default). */
  level?: 2 | 3;
  children: ReactNode;
  className?: string;
}

/** A titled section whose body opens and closes from its head; the page keeps the open state. */
export function CollapsibleSection({ title, count, open, onToggle, actions, level = 2, children, className }: CollapsibleSectionProps) {
  const bodyId = useId();
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <section className={cx(styles.section, className)} data-open={open}>
      <div className={styles.head}>
        <Heading className={styles.title}>
          <button type="button" className={styles.toggle} aria-expanded={open} aria-controls={bodyId} onClick={() => onToggle(!open)}>
            <CaretIcon className={styles.caret} />
            <span className={styles.text}>{title}</span>
            {count !== undefined && <span className={styles.count}>{count}</span>}
          </button>
        </Heading>
        {actions && <div className={styles.actions}>{actions}</div>}
      </div>
      <div id={bodyId} hidden={!open} className={styles.body}>
        {children}
      </div>
    </section>
  );
}
