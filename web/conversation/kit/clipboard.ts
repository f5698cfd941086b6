// Writing to the clipboard and saving a file, the same way on every page.
import { getHost } from "../../shell/host";

/** Writes text to the clipboard; false when the clipboard is unavailable or refused. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (typeof navigator !== "undefined" && navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Refused (no permission, or the page is not focused): the selection copy below may still work.
  }
  return copyBySelection(text);
}

// Web views that lack the asynchronous clipboard still copy a selection during a user gesture.
function copyBySelection(text: string): boolean {
  if (typeof document === "undefined") return false;
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.append(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  area.remove();
  return ok;
}

const RELEASE_AFTER_MS = 30_000;

/** Saves a blob under a name: the host's file save when it has one, else a download link. */
export async function saveBlob(name: string, blob: Blob): Promise<void> {
  const host = getHost();
  if (host.saveFile) {
    await host.saveFile(name, blob);
    return;
  }
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.rel = "noopener";
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS);
}
