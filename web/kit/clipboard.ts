import { hasDesktopBridge, invoke } from "../core/bridge";

/**
 * Writes `text` to the clipboard; false when the clipboard is missing or refuses. Inside the
 * desktop application a refused clipboard API (the page's scheme may not count as secure) falls
 * back to the desktop's own clipboard.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (typeof navigator === "undefined" || !navigator.clipboard?.writeText) throw new Error("no clipboard");
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    if (!hasDesktopBridge()) return false;
    try {
      await invoke("copy_text", { text });
      return true;
    } catch {
      return false;
    }
  }
}
