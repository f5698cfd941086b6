// A search box with a clear button; Escape clears what was typed.
import { useRef, useState, type InputHTMLAttributes } from "react";
import { useTranslations } from "../core/i18n/provider";
import { cx } from "./cx";
import { useEscape } from "./escape";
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
export function SearchField({ value, onChange, label, clearLabel, className, onKeyDown, onFocus, onBlur, ...rest }: SearchFieldProps) {
  const t = useTranslations("app.kit");
  const input = useRef<HTMLInputElement>(null);
  const clear = clearLabel ?? t("clearSearch");
  // While it has the focus and text, the field is the window's top Escape layer: Escape clears
  // it before it closes anything else (a dialog it sits in, say).
  const [focused, setFocused] = useState(false);
  useEscape(focused && value !== "", () => onChange(""));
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
        onFocus={(e) => {
          setFocused(true);
          onFocus?.(e);
        }}
        onBlur={(e) => {
          setFocused(false);
          onBlur?.(e);
        }}
        onKeyDown={(e) => {
          onKeyDown?.(e);
          if (e.defaultPrevented || e.key !== "Escape" || value === "") return;
          // Without the window's Escape listener the field clears itself; empty, it leaves Escape be.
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
