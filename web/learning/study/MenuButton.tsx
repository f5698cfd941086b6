// A button that opens a menu of study actions: tool items show their tool's glyph; an item with
// an address is a chat-keeping link, any other calls its action and closes the menu.

import { useRef, useState, type ReactNode } from "react";
import { PopupMenu, MenuItem } from "../../kit/menu";
import { ToolGlyph, type LearnGlyphName } from "../../kit/icons";
import { cx } from "../../kit/cx";
import { ChatLink } from "./chat-link";
import { isToolKey, TOOLS, type ToolKey } from "./tools";
import styles from "./MenuButton.module.css";

export interface MenuButtonItem {
  key: string;
  label: string;
  /** A tool's key (its glyph shows), or a glyph by name. */
  tool?: ToolKey;
  glyph?: LearnGlyphName;
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  href?: string;
  onSelect?: () => void;
}

export interface MenuButtonProps {
  label: string;
  items: MenuButtonItem[];
  /** Which end of the button the menu lines up with. */
  align?: "start" | "end";
  className?: string;
  children: ReactNode;
}

export function MenuButton({ label, items, align = "end", className, children }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement | null>(null);
  const glyphOf = (item: MenuButtonItem) => {
    const name = item.tool && isToolKey(item.tool) ? TOOLS[item.tool].glyph : item.glyph;
    return name ? <ToolGlyph name={name} size={16} /> : undefined;
  };
  return (
    <>
      <button ref={button} type="button" className={className} aria-haspopup="menu" aria-expanded={open} aria-label={label} onClick={() => setOpen((o) => !o)}>
        {children}
      </button>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement={align === "end" ? "bottom-end" : "bottom-start"} label={label} className={styles.menu}>
        {items.map((item) =>
          item.href && !item.disabled ? (
            <ChatLink key={item.key} href={item.href} role="menuitem" tabIndex={-1} className={cx(styles.link, item.danger && styles.danger)} onClick={() => setOpen(false)}>
              {glyphOf(item) && <span className={styles.glyph}>{glyphOf(item)}</span>}
              <span className={styles.text}>{item.label}</span>
              {item.hint && <span className={styles.hint}>{item.hint}</span>}
            </ChatLink>
          ) : (
            <MenuItem key={item.key} icon={glyphOf(item)} hint={item.hint} tone={item.danger ? "danger" : "default"} disabled={item.disabled} onSelect={item.onSelect}>
              {item.label}
            </MenuItem>
          ),
        )}
      </PopupMenu>
    </>
  );
}
