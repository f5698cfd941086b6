// The pieces a task view is made of besides its rows: a section, the collapsible done section,
// the add line and the "all done" celebration.

import { useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { CollapsibleSection } from "../../kit/collapsible";
import { cx } from "../../kit/cx";
import type { Todo } from "../types";
import { dayLabel } from "./days";
import { canReorder, showsDay, type SectionId } from "./sections";
import { dayWords, TaskRow } from "./TaskRow";
import { useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export function sectionTitle(id: SectionId, today: string, t: ReturnType<typeof useTranslations>): string {
  if (id.startsWith("day:")) return dayLabel(id.slice(4), today, dayWords(t));
  return t(`sections.${id}`);
}

/** A titled group of rows; `reorder` lets the rows be moved among themselves. */
export function TaskSectionView({ id, title, todos, reorder, showDay, schedulable = true }: { id: string; title: ReactNode; todos: Todo[]; reorder?: boolean; showDay?: boolean; schedulable?: boolean }) {
  return (
    <section className={styles.section} data-task-section={id}>
      <h2 className={cx(styles.sectionTitle, id === "overdue" && styles.sectionOverdue)}>
        {title}
        <span className={styles.sectionCount}>{todos.length}</span>
      </h2>
      <ul className={styles.rows} data-task-rows>
        {todos.map((todo) => (
          <TaskRow key={todo.id} todo={todo} siblings={reorder ? todos : undefined} showDay={showDay} schedulable={schedulable} />
        ))}
      </ul>
    </section>
  );
}

/** A section of a view by its id, with the reordering and day display that id allows. */
export function ViewSection({ id, todos }: { id: SectionId; todos: Todo[] }) {
  const { today } = useTaskScope();
  const t = useTranslations("app.tasks");
  return <TaskSectionView id={id} title={sectionTitle(id, today, t)} todos={todos} reorder={canReorder(id)} showDay={showsDay(id)} />;
}

export function DoneSection({ id, title, todos, initiallyOpen = false }: { id: string; title: ReactNode; todos: Todo[]; initiallyOpen?: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  if (!todos.length) return null;
  return (
    <CollapsibleSection title={title} count={todos.length} open={open} onToggle={setOpen} className={styles.doneSection}>
      <ul className={styles.rows} data-task-rows data-task-section={id}>
        {todos.map((todo) => (
          <TaskRow key={todo.id} todo={todo} schedulable={false} />
        ))}
      </ul>
    </CollapsibleSection>
  );
}

const PARTICLES = 16;
const COLOURS = ["a", "b", "c", "d"] as const;

/** A short burst and "All done for today"; shown while the scope says a celebration runs. */
export function Celebration() {
  const { celebration } = useTaskScope();
  const t = useTranslations("app.tasks");
  if (celebration === null) return null;
  return (
    <div key={celebration} className={styles.celebrate} role="status" data-celebration>
      <span className={styles.burst} aria-hidden="true">
        {Array.from({ length: PARTICLES }, (_, i) => (
          <span key={i} className={cx(styles.particle, styles[`particle-${COLOURS[i % 4]}`])} data-i={i} />
        ))}
      </span>
      <span className={styles.celebrateText}>{t("allDone")}</span>
    </div>
  );
}
