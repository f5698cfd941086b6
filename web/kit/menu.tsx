// Popovers and menus: anchored to a trigger or a point, positioned by floating-ui, shown in the
// top layer so that they sit above sticky headers and open dialogs alike, and closed through the
// window's Escape stack so that Escape inside a dialog closes the popover first.

import { autoUpdate, flip, offset, shift, size, useFloating, type Placement } from "@floating-ui/react-dom";
import { createContext, useContext, useEffect, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { cx } from "./cx";
import { useEscape } from "./escape";
import { CaretIcon, CheckIcon } from "./glyphs";
import styles from "./menu.module.css";

/** A point on the screen, for menus opened where the pointer is. */
export interface PopoverPoint {
  x: number;
  y: number;
}

/** What the popover hangs from: an element (or a ref to one, read once mounted), or a point. */
export type PopoverAnchor = HTMLElement | RefObject<HTMLElement | null> | PopoverPoint | null;

export interface PopoverProps {
  open: boolean;
  onClose: () => void;
  anchor: PopoverAnchor;
  placement?: Placement;
  /** "menu" for a list of menu items, "dialog" for anything else. */
  role?: "menu" | "dialog";
  label?: string;
  className?: string;
  children: ReactNode;
}

const ITEMS = '[role="menuitem"],[role="menuitemcheckbox"],[role="menuitemradio"]';
const GAP = 6;
const EDGE = 8;

function isPoint(anchor: PopoverAnchor): anchor is PopoverPoint {
  return anchor !== null && "x" in anchor && "y" in anchor;
}

function elementOf(anchor: PopoverAnchor): HTMLElement | null {
  if (!anchor || isPoint(anchor)) return null;
  return anchor instanceof HTMLElement ? anchor : anchor.current;
}

/** The items of a popover that can take the focus, in order. */
function itemsOf(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(ITEMS)].filter((el) => !el.matches(":disabled,[aria-disabled='true']"));
}

/** Where a key moves the focus among `count` items from `at` (-1: none focused); null: not ours. */
export function nextItem(key: string, shift: boolean, at: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return at < 0 ? 0 : (at + 1) % count;
    case "ArrowUp":
      return at < 0 ? count - 1 : (at - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    case "Tab":
      return shift ? (at <= 0 ? count - 1 : at - 1) : (at + 1) % count;
    default:
      return null;
  }
}

const CloseContext = createContext<() => void>(() => undefined);

export function Popover({ open, onClose, anchor, placement = "bottom-start", role = "dialog", label, className, children }: PopoverProps) {
  const point = isPoint(anchor) ? anchor : null;
  const { refs, floatingStyles } = useFloating({
    open,
    placement,
    strategy: "fixed",
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(point ? 2 : GAP),
      flip({ padding: EDGE }),
      shift({ padding: EDGE }),
      size({
        padding: EDGE,
        apply({ availableHeight, elements }) {
          elements.floating.style.maxHeight = `${Math.max(120, availableHeight)}px`;
        },
      }),
    ],
  });
  const panel = useRef<HTMLDivElement | null>(null);
  // What had the focus when the popover opened: Escape gives it back.
  const trigger = useRef<HTMLElement | null>(null);
  const latestClose = useRef(onClose);
  useEffect(() => {
    latestClose.current = onClose;
  });

  useLayoutEffect(() => {
    if (isPoint(anchor)) {
      const { x, y } = anchor;
      refs.setReference({ getBoundingClientRect: () => new DOMRect(x, y, 0, 0) });
    } else refs.setReference(elementOf(anchor));
  }, [anchor, open, refs]);

  // Into the top layer, and the focus onto the first item of a menu.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!open || !el) return;
    trigger.current = elementOf(anchor) ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
    if (typeof el.showPopover === "function" && !el.matches(":popover-open")) el.showPopover();
    const first = itemsOf(el).find((i) => i.getAttribute("aria-checked") === "true") ?? itemsOf(el)[0];
    (first ?? el).focus({ preventScroll: true });
    return () => {
      if (typeof el.hidePopover === "function" && el.matches(":popover-open")) el.hidePopover();
    };
    // The anchor is read when opening only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // Closing from inside (Escape, a choice) gives the focus back to what opened it.
  const closeInside = () => {
    latestClose.current();
    if (trigger.current?.isConnected) trigger.current.focus();
  };
  useEscape(open, closeInside);

  // A press anywhere else closes it; the trigger's own click toggles it instead.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (!target || panel.current?.contains(target)) return;
      if (elementOf(anchor)?.contains(target)) return;
      latestClose.current();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open, anchor]);

  if (!open) return null;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const items = itemsOf(e.currentTarget);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const to = nextItem(e.key, e.shiftKey, at, items.length);
    if (to === null) return;
    e.preventDefault();
    items[to]!.focus();
  };

  return (
    <div
      ref={(el) => {
        panel.current = el;
        refs.setFloating(el);
      }}
      // Positioning computed by floating-ui each frame; the look comes from the stylesheet.
      style={floatingStyles}
      popover="manual"
      role={role}
      aria-label={label}
      tabIndex={-1}
      className={cx(styles.popover, className)}
      onKeyDown={onKeyDown}
    >
      <CloseContext.Provider value={closeInside}>{children}</CloseContext.Provider>
    </div>
  );
}

/** A popover that holds menu items; choosing an item closes it. */
export function PopupMenu(props: Omit<PopoverProps, "role">) {
  return <Popover {...props} role="menu" className={cx(styles.menu, props.className)} />;
}

export interface MenuItemProps {
  children: ReactNode;
  onSelect?: () => void;
  /** Shown with a check; a radio item belongs to a set of which one is chosen. */
  checked?: boolean;
  radio?: boolean;
  icon?: ReactNode;
  hint?: ReactNode;
  tone?: "default" | "danger";
  disabled?: boolean;
  /** Keeps the menu open after the choice (a switch inside a menu). */
  keepOpen?: boolean;
}

export function MenuItem({ children, onSelect, checked, radio = false, icon, hint, tone = "default", disabled, keepOpen = false }: MenuItemProps) {
  const close = useContext(CloseContext);
  const role = checked === undefined ? "menuitem" : radio ? "menuitemradio" : "menuitemcheckbox";
  return (
    <button
      type="button"
      role={role}
      aria-checked={checked === undefined ? undefined : checked}
      disabled={disabled}
      tabIndex={-1}
      className={cx(styles.item, tone === "danger" && styles.danger)}
      onClick={() => {
        onSelect?.();
        if (!keepOpen) close();
      }}
    >
      {checked !== undefined && <span className={styles.check}>{checked && <CheckIcon size={14} />}</span>}
      {icon && <span className={styles.itemIcon}>{icon}</span>}
      <span className={styles.itemText}>{children}</span>
      {hint && <span className={styles.hint}>{hint}</span>}
    </button>
  );
}

/** Menu items that belong together, with an optional heading and a line above the next group. */
export function MenuGroup({ label, children }: { label?: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={label} className={styles.group}>
      {label && (
        <div className={styles.groupLabel} aria-hidden="true">
          {label}
        </div>
      )}
      {children}
    </div>
  );
}

/** The small caret after a chip's text that says it opens a menu. */
export function ChipCaret({ open = false }: { open?: boolean }) {
  return <CaretIcon size={12} className={cx(styles.caret, open && styles.caretOpen)} />;
}
