// The workbench's keyboard shortcuts. "mod" is Cmd or Ctrl; a shortcut takes exactly its
// modifiers, and never Alt (Alt+letter types characters on many keyboards).

export const CODE_SHORTCUTS = {
  palette: "mod+k",
  newChat: "mod+shift+o",
  git: "mod+shift+g",
  files: "mod+shift+e",
  togglePanel: "mod+b",
  commit: "mod+enter",
  nextFile: "n",
  prevFile: "p",
  split: "s",
} as const;

export type CodeShortcut = keyof typeof CODE_SHORTCUTS;

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function matchesShortcut(e: KeyLike, combo: string): boolean {
  const parts = combo.toLowerCase().split("+");
  const key = parts.pop();
  const mod = parts.includes("mod");
  const shift = parts.includes("shift");
  if (e.altKey || e.shiftKey !== shift) return false;
  // One of Cmd or Ctrl for "mod", neither without it.
  if (mod ? e.ctrlKey === e.metaKey : e.ctrlKey || e.metaKey) return false;
  return e.key.toLowerCase() === key;
}

/** The shortcut a key press stands for, if any. */
export function shortcutOf(e: KeyLike): CodeShortcut | null {
  for (const [name, combo] of Object.entries(CODE_SHORTCUTS)) if (matchesShortcut(e, combo)) return name as CodeShortcut;
  return null;
}

/** Whether a key press happens in a place that types text (plain-letter shortcuts stay out of it). */
export function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable === true;
}
