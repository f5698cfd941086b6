// Saving a file the page made: the desktop's save dialog when there is one, else the browser's
// download.
import { getHost } from "../core/host/current";

/** How long a download link's object URL lives: long enough for slow browsers to start the save. */
export const BLOB_URL_MS = 30_000;

export async function saveBlob(name: string, blob: Blob): Promise<void> {
  const host = getHost();
  if (host.saveFile) {
    await host.saveFile(name, blob);
    return;
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), BLOB_URL_MS);
}
