// Saving a platform file where the user chooses (the desktop's save dialog, or the browser's).
import { getAmbrelClient } from "../core/client";
import { saveBlob } from "../kit";

export async function downloadFile(file: { id: string; name: string }): Promise<void> {
  const client = await getAmbrelClient();
  const res = await client.fetchFile(file.id, { download: true });
  await saveBlob(file.name, await res.blob());
}
