// A ZIP archive's listing, read from the last bytes of the file.

import { formatBytes } from "../../core/format";
import { useTranslations } from "../../core/i18n";
import { AppIcon } from "../../kit/icons/app";
import type { PreviewItem } from "./body";
import type { PreviewClient } from "./client";
import { useLoad } from "./load";
import { Failed, Fallback, LoadState } from "./parts";
import { rangeTotal, readBody, withRetries } from "./source";
import { ZIP_TAIL, readZipListing, type ZipListing } from "./zip";
import styles from "./preview.module.css";

/** Reads the archive's tail (all of a small file) and lists it. */
export async function listArchive(client: PreviewClient, id: string, signal: AbortSignal): Promise<ZipListing> {
  const res = await withRetries(() => client.fetchFile(id, { signal, headers: { range: `bytes=-${ZIP_TAIL}` } }), { signal });
  const { bytes } = await readBody(res);
  if (res.status !== 206) return readZipListing(bytes.subarray(Math.max(0, bytes.length - ZIP_TAIL)), bytes.length);
  const size = rangeTotal(res.headers.get("content-range"));
  // A file shorter than the tail comes whole; without a total the tail cannot be placed.
  if (size === null) return { ok: false, reason: "outside" };
  return readZipListing(bytes, size);
}

export function ArchiveBody({ item, client }: { item: PreviewItem; client: PreviewClient }) {
  const t = useTranslations("app.preview.archive");
  const loaded = useLoad(item.id ?? "", (signal) => listArchive(client, item.id!, signal));
  if (loaded.error) return <Failed item={item} error={loaded.error} />;
  const listing = loaded.value;
  if (!listing) return <LoadState loaded={loaded} />;
  if (!listing.ok) return <Fallback item={item} reason="noPreview" />;
  return (
    <div className={styles.scroll} data-preview-scroll="" data-preview-body="archive" tabIndex={0}>
      <div className={styles.archive}>
        <p className={styles.archiveHead}>{t("items", { n: listing.total })}</p>
        <ul className={styles.entries}>
          {listing.entries.map((e, i) => (
            <li key={i} className={styles.entry} data-folder={e.folder || undefined}>
              <AppIcon name={e.folder ? "folder" : "file"} size={16} className={styles.entryIcon} />
              <span className={styles.entryName}>{e.name}</span>
              {!e.folder && <span className={styles.entrySize}>{formatBytes(e.size)}</span>}
            </li>
          ))}
        </ul>
        {listing.cut && <p className={styles.cutNote}>{t("cut")}</p>}
      </div>
    </div>
  );
}
