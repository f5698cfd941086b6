// Pictures: a 32 px copy at once, then the width that fills the screen sharply, then the
// 2,048 px copy for a picture wider than that (unless the connection saves data). An outside
// picture (a message's image) shows as it is.

import { useEffect, useState } from "react";
import type { PreviewItem } from "./body";
import type { PreviewClient } from "./client";
import { Failed, LoadState } from "./parts";
import { isAbort, withRetries } from "./source";
import styles from "./preview.module.css";

export const THUMB_WIDTHS = [32, 256, 512, 1024, 2048] as const;
const LARGEST = 2048;

/**
 * The smallest width at least the screen's longer side in device pixels; a picture narrower than
 * that is asked for at its own width, never wider.
 */
export function chooseWidth(screenLong: number, ratio: number, own: number | null): number {
  const want = screenLong * Math.min(3, Math.max(1, ratio || 1));
  const fits = THUMB_WIDTHS.find((w) => w >= want) ?? LARGEST;
  return own !== null && own > 0 ? Math.min(own, fits) : fits;
}

const savesData = () => (navigator as Navigator & { connection?: { saveData?: boolean } }).connection?.saveData === true;

function screenLong(): number {
  return Math.max(screen.width || 0, screen.height || 0, innerWidth, innerHeight);
}

/** The object URL of one width of the picture. */
async function fetchWidth(client: PreviewClient, id: string, width: number, signal: AbortSignal): Promise<{ url: string; natural: number }> {
  const res = await withRetries(() => client.fetchFile(id, { width, signal }), { signal });
  const blob = await res.blob();
  const url = URL.createObjectURL(blob);
  const natural = await new Promise<number>((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(0);
    img.src = url;
  });
  return { url, natural };
}

export function ImageBody({ item, client }: { item: PreviewItem; client: PreviewClient }) {
  const [shown, setShown] = useState<{ url: string; sharp: boolean } | null>(null);
  const [error, setError] = useState<unknown>(null);
  const id = item.id;
  const own = item.width ?? null;

  useEffect(() => {
    if (!id) return;
    const abort = new AbortController();
    const made: string[] = [];
    const show = (url: string, sharp: boolean) => {
      made.push(url);
      if (!abort.signal.aborted) setShown({ url, sharp });
    };
    (async () => {
      // The tiny copy first; a picture that has none waits for the sharp one.
      const tiny = fetchWidth(client, id, THUMB_WIDTHS[0], abort.signal).then(
        (r) => r,
        () => null,
      );
      const width = chooseWidth(screenLong(), devicePixelRatio, own);
      const sharp = fetchWidth(client, id, width, abort.signal);
      const first = await tiny;
      if (first && !abort.signal.aborted) show(first.url, false);
      const main = await sharp;
      show(main.url, true);
      // Served at the full width asked for: the picture is at least that wide, maybe wider.
      const wider = own !== null ? own > width : main.natural >= width;
      if (width < LARGEST && wider && !savesData()) {
        const largest = await fetchWidth(client, id, LARGEST, abort.signal);
        show(largest.url, true);
      }
    })().catch((err: unknown) => {
      if (!abort.signal.aborted && !isAbort(err)) setError(err);
    });
    return () => {
      abort.abort();
      for (const url of made) URL.revokeObjectURL(url);
    };
  }, [client, id, own]);

  if (item.src) {
    return (
      <div className={styles.imageBox} data-preview-body="image">
        <img className={styles.image} src={item.src} alt={item.name} referrerPolicy="no-referrer" />
      </div>
    );
  }
  if (error) return <Failed item={item} error={error} />;
  if (!shown) return <LoadState />;
  return (
    <div className={styles.imageBox} data-preview-body="image">
      <img className={styles.image} src={shown.url} alt={item.name} data-sharp={shown.sharp || undefined} decoding="async" />
    </div>
  );
}
