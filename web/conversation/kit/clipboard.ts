// Writing to the clipboard and saving a file, the same way on every page.
import { getHost } from "../../shell/host";

/** Writes `text` to the clipboard; false when the clipboard is missing or refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (typeof navigator === "undefined" || !navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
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
