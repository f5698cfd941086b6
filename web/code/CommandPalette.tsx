// The command palette: actions, pages, projects, chats, branches and files under one search,
// with the arrow keys, Enter and Escape.

import { Fragment, useId, useMemo, useState, type KeyboardEvent } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Modal } from "../kit/Modal";
import { searchPalette, type PaletteItem } from "./palette";
import styles from "./code.module.css";

/** The label with its matched characters marked. */
function Marked({ label, marks }: { label: string; marks: number[] }) {
  if (marks.length === 0) return <>{label}</>;
  const set = new Set(marks);
  const parts: { text: string; hit: boolean }[] = [];
  for (let i = 0; i < label.length; i++) {
    const hit = set.has(i);
    const last = parts[parts.length - 1];
    if (last && last.hit === hit) last.text += label[i];
    else parts.push({ text: label[i]!, hit });
  }
  return (
    <>
      {parts.map((p, i) => (
        <Fragment key={i}>{p.hit ? <mark className={styles.mark}>{p.text}</mark> : p.text}</Fragment>
      ))}
    </>
  );
}

export function CommandPalette({ open, onClose, items }: { open: boolean; onClose: () => void; items: readonly PaletteItem[] }) {
  const t = useTranslations("app.code.palette");
  return (
    <Modal open={open} onClose={onClose} bare size="md" className={styles.palette} label={t("label")}>
      {/* Opened afresh each time: an empty query and the first item active. */}
      {open && <PaletteBody onClose={onClose} items={items} />}
    </Modal>
  );
}

function PaletteBody({ onClose, items }: { onClose: () => void; items: readonly PaletteItem[] }) {
  const t = useTranslations("app.code.palette");
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const listId = useId();
  const found = useMemo(() => searchPalette(items, query), [items, query]);

  const choose = (i: number) => {
    const f = found[i];
    if (!f) return;
    onClose();
    f.item.run();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (found.length) setActive((a) => (a + (e.key === "ArrowDown" ? 1 : -1) + found.length) % found.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(active);
    }
  };

  return (
      <div className={styles.palettePanel} data-palette onKeyDown={onKeyDown}>
        <input
          className={styles.paletteInput}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setActive(0);
          }}
          placeholder={t("placeholder")}
          aria-label={t("label")}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={found[active] ? `${listId}-${active}` : undefined}
          autoFocus
          data-palette-input
        />
        <ul id={listId} role="listbox" className={styles.paletteList} aria-label={t("label")}>
          {found.length === 0 && <li className={styles.muted}>{t("empty")}</li>}
          {found.map((f, i) => {
            const head = !query.trim() && f.item.group !== found[i - 1]?.item.group;
            return (
              <Fragment key={f.item.id}>
                {head && (
                  <li role="presentation" className={styles.paletteGroup}>
                    {t(`group.${f.item.group}`)}
                  </li>
                )}
                <li
                  id={`${listId}-${i}`}
                  role="option"
                  aria-selected={i === active}
                  className={styles.paletteItem}
                  data-palette-item={f.item.id}
                  onMouseMove={() => setActive(i)}
                  onClick={() => choose(i)}
                >
                  <span className={styles.paletteLabel}>
                    <Marked label={f.item.label} marks={f.marks} />
                  </span>
                  {f.item.hint && <span className={styles.muted}>{f.item.hint}</span>}
                  {query.trim() && <span className={styles.paletteKind}>{t(`group.${f.item.group}`)}</span>}
                </li>
              </Fragment>
            );
          })}
        </ul>
      </div>
  );
}
