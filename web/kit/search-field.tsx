// A search box with a clear button; Escape clears what was typed.
import { useRef, type InputHTMLAttributes } from "react";
import { useTranslations } from "../core/i18n/provider";
import { cx } from "./cx";
import { XIcon } from "./glyphs";
import { Glyph } from "./icons/glyph";
import { search } from "./icons/shapes";
import styles from "./search-field.module.css";

export interface SearchFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange"> {
  value: string;
  onChange: (value: string) => void;
  /** The field's name for assistive technology (it has no visible label). */
  label: string;
  /** The clear button's name, when the page's own words fit better than "Clear search". */
  clearLabel?: string;
}

/** A search box with a clear button; Escape clears what was typed (and only then is it taken). */
export function SearchField({ value, onChange, label, clearLabel, className, onKeyDown, ...rest }: SearchFieldProps) {
  const t = useTranslations("app.kit");
  const input = useRef<HTMLInputElement>(null);
  const clear = clearLabel ?? t("clearSearch");
  return (
    <div className={cx(styles.search, className)}>
      <Glyph shape={search} size={16} strokeWidth={1.6} className={styles.searchIcon} />
      <input
        {...rest}
        ref={input}
        type="search"
        aria-label={label}
        value={value}
        autoComplete="off"
        spellCheck={false}
        className={styles.searchInput}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          onKeyDown?.(e);
          if (e.defaultPrevented || e.key !== "Escape" || value === "") return;
          // Only a field with text takes Escape; an empty one leaves it to the window.
          e.preventDefault();
          e.stopPropagation();
          onChange("");
        }}
      />
      {value !== "" && (
        <button
          type="button"
          className={styles.searchClear}
          aria-label={clear}
          title={clear}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            onChange("");
            input.current?.focus();
          }}
        >
          <XIcon size={14} />
        </button>
      )}
    </div>
  );
}
