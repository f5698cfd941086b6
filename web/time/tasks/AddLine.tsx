// The add line: a typed task with its markers, read by the service when it answers quickly.

import { useRef, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { AppIcon } from "../../kit/icons/app";
import type { Todo } from "../types";
import { todoOf } from "../agents/model";
import { fieldsFromLine, type AddDefaults } from "./add";
import { readMarkers } from "./markers";
import { useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export interface AddLineProps {
  placeholder: string;
  defaults: AddDefaults;
  /** Told of the new to-do once the store has it (optimistic). */
  onAdded?: (todo: Todo) => void;
}

/** A title past the limit keeps its first part; the rest goes before the notes. */
function withLongTitleInNotes(fields: Record<string, unknown>): Record<string, unknown> {
  if (typeof fields.title !== "string") return fields;
  const { title, notes } = todoOf(fields.title);
  if (notes === null) return fields;
  const more = typeof fields.notes === "string" && fields.notes ? `${notes}\n\n${fields.notes}` : notes;
  return { ...fields, title, notes: more };
}

export function AddLine({ placeholder, defaults, onAdded }: AddLineProps) {
  const { store, state, agents } = useTaskScope();
  const { client, toast } = useApp();
  const t = useTranslations("app.tasks");
  const [text, setText] = useState("");
  const busy = useRef(false);
  const [adding, setAdding] = useState(false);

  const add = async () => {
    if (busy.current) return;
    const typed = text.trim();
    if (!typed) return;
    busy.current = true;
    setAdding(true);
    try {
      const tz = Intl.DateTimeFormat().resolvedOptions().timeZone;
      const fields = await fieldsFromLine(typed, {
        lists: state.lists,
        agents,
        defaults,
        parse: (title) => client.time.parse(title, tz, new Date().toISOString()),
      });
      if (!fields) return;
      setText("");
      // A marker that names nothing stays in the title: say so, rather than leave it unexplained.
      const unknown = readMarkers(typed, state.lists, agents).unknown;
      if (unknown.length) toast(t("add.unknownMarker", { marker: unknown.join(", ") }), "info");
      const before = new Set(Object.keys(store.getState().todos));
      const made = store.addTodo(withLongTitleInNotes(fields));
      const fresh = Object.values(store.getState().todos).find((x) => !before.has(x.id));
      if (fresh) onAdded?.(fresh);
      // Refused and taken back: the line returns to the box, unless something new was typed.
      if (!(await made) && fresh && !store.getState().todos[fresh.id]) setText((now) => now || typed);
    } finally {
      busy.current = false;
      setAdding(false);
    }
  };

  return (
    <form
      className={styles.addLine}
      data-add-line
      data-busy={String(adding)}
      onSubmit={(e) => {
        e.preventDefault();
        void add();
      }}
    >
      <AppIcon name="plus" size={16} className={styles.addIcon} />
      <input className={styles.addInput} value={text} placeholder={placeholder} aria-label={t("add.label")} title={t("add.hint")} enterKeyHint="done" onChange={(e) => setText(e.target.value)} />
    </form>
  );
}
