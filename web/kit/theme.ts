// The theme: stored as "light" or "dark" (anything else means follow the system), applied as
// data-theme on the root and in the color-scheme and theme-color meta tags.

export const THEME_KEY = "ambrel:theme";

export type ThemeChoice = "system" | "light" | "dark";
export type AppliedTheme = "light" | "dark";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored choice; anything but "light" or "dark" is the system's. */
export function parseTheme(stored: string | null | undefined): ThemeChoice {
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function getTheme(): ThemeChoice {
  try {
    return parseTheme(storage()?.getItem(THEME_KEY));
  } catch {
    return "system";
  }
}

export function systemPrefersDark(): boolean {
  return typeof matchMedia === "function" && matchMedia(DARK_QUERY).matches;
}

export function resolveTheme(choice: ThemeChoice, systemDark: boolean): AppliedTheme {
  return choice === "system" ? (systemDark ? "dark" : "light") : choice;
}

function meta(name: string, content: string): void {
  let tag = document.querySelector<HTMLMetaElement>(`meta[name="${name}"]`);
  if (!tag) {
    tag = document.createElement("meta");
    tag.name = name;
    document.head.append(tag);
  }
  if (tag.content !== content) tag.content = content;
}

/** Writes the theme the stored choice means now to the document. */
export function applyTheme(choice: ThemeChoice = getTheme()): AppliedTheme {
  const theme = resolveTheme(choice, systemPrefersDark());
  const root = document.documentElement;
  if (root.dataset.theme !== theme) root.dataset.theme = theme;
  meta("color-scheme", theme);
  meta("theme-color", theme === "dark" ? "#000000" : "#ffffff");
  return theme;
}

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * Stores and applies the user's choice, cross-fading unless motion is reduced or the page hidden.
 * The cross-fade needs the engine's view transitions: the desktop withholds them where its engine
 * draws without compositing (a transition there ends the program), and the theme then changes at once.
 */
export function setTheme(choice: ThemeChoice): void {
  try {
    if (choice === "system") storage()?.removeItem(THEME_KEY);
    else storage()?.setItem(THEME_KEY, choice);
  } catch {
    // Storage refused: the choice lasts for this page only.
  }
  const doc = document as Document & { startViewTransition?: (update: () => void) => unknown };
  if (doc.startViewTransition && !reducedMotion() && document.visibilityState === "visible") {
    doc.startViewTransition(() => applyTheme(choice));
  } else applyTheme(choice);
  for (const l of listeners) l();
}

const listeners = new Set<() => void>();

/** Calls `listener` after every theme choice made in this page. */
export function onThemeChoice(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Keeps the document's theme right: when the system's colours change, when another tab stores
 * a choice, and when something else rewrites data-theme. Returns the watcher's removal.
 */
export function watchTheme(): () => void {
  const media = typeof matchMedia === "function" ? matchMedia(DARK_QUERY) : null;
  const reapply = () => applyTheme();
  const onStorage = (e: StorageEvent) => {
    if (e.key === THEME_KEY || e.key === null) reapply();
  };
  media?.addEventListener("change", reapply);
  window.addEventListener("storage", onStorage);
  const observer = typeof MutationObserver === "function" ? new MutationObserver(reapply) : null;
  observer?.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  reapply();
  return () => {
    media?.removeEventListener("change", reapply);
    window.removeEventListener("storage", onStorage);
    observer?.disconnect();
  };
}
