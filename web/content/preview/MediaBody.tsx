// Video and audio. A video shows its poster and "Play"; playing streams from the file's media
// address and, when that fails (or the stream breaks), downloads the file with its progress and
// plays the copy. Audio plays from the media address, else from the file itself.

import { useEffect, useRef, useState } from "react";
import { isNotFound } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { Button } from "../../kit";
import { AppIcon } from "../../kit/icons/app";
import type { PreviewItem } from "./body";
import { fileStreamPath, type PreviewClient } from "./client";
import { Fallback, LoadState } from "./parts";
import { OfflineError, isAbort, isOffline, readBody, withRetries } from "./source";
import styles from "./preview.module.css";

/** Progress shows at most this often, and never 100 % before the copy plays. */
export const PROGRESS_MS = 150;
export const PROGRESS_MAX = 99;

type Phase =
  | { at: "poster" }
  | { at: "address" }
  | { at: "playing"; src: string; copy: boolean }
  | { at: "downloading"; pct: number | null }
  | { at: "offline"; resume: () => void }
  | { at: "failed"; deleted: boolean };

/** The whole file as an object URL, reporting whole percents at most every PROGRESS_MS. */
async function downloadCopy(client: PreviewClient, item: PreviewItem, signal: AbortSignal, onPct: (pct: number | null) => void): Promise<string> {
  const res = await withRetries(() => client.fetchFile(item.id!, { signal }), { signal });
  let last = 0;
  const { bytes } = await readBody(res, {
    onProgress: (read, total) => {
      const now = performance.now();
      if (now - last < PROGRESS_MS) return;
      last = now;
      onPct(total ? Math.min(PROGRESS_MAX, Math.floor((read / total) * 100)) : null);
    },
  });
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: item.mime || res.headers.get("content-type") || "" }));
}

export function MediaBody({ item, client, video }: { item: PreviewItem; client: PreviewClient; video: boolean }) {
  const t = useTranslations("app.preview");
  const [phase, setPhase] = useState<Phase>(video ? { at: "poster" } : { at: "address" });
  const [poster, setPoster] = useState<string | null>(null);
  const abort = useRef<AbortController | null>(null);
  const copies = useRef<string[]>([]);
  const id = item.id;

  // The poster: the file's thumbnail, when it has one.
  useEffect(() => {
    if (!video || !id) return;
    const stop = new AbortController();
    let url: string | null = null;
    client
      .fetchFile(id, { thumb: true, signal: stop.signal })
      .then((res) => res.blob())
      .then((blob) => {
        if (stop.signal.aborted || !blob.type.startsWith("image/")) return;
        url = URL.createObjectURL(blob);
        setPoster(url);
      })
      .catch(() => {});
    return () => {
      stop.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [client, id, video]);

  useEffect(() => {
    const made = copies.current;
    return () => {
      abort.current?.abort();
      for (const url of made) URL.revokeObjectURL(url);
    };
  }, []);

  const fallBack = () => {
    if (!id) return;
    const stop = new AbortController();
    abort.current?.abort();
    abort.current = stop;
    setPhase({ at: "downloading", pct: null });
    downloadCopy(client, item, stop.signal, (pct) => !stop.signal.aborted && setPhase({ at: "downloading", pct })).then(
      (url) => {
        copies.current.push(url);
        if (!stop.signal.aborted) setPhase({ at: "playing", src: url, copy: true });
      },
      (err: unknown) => {
        if (stop.signal.aborted || isAbort(err)) return;
        if (err instanceof OfflineError) setPhase({ at: "offline", resume: fallBack });
        else setPhase({ at: "failed", deleted: isNotFound(err) });
      },
    );
  };

  const address = () => {
    if (!id) return;
    client.mediaUrl(fileStreamPath(id)).then(
      (src) => setPhase({ at: "playing", src, copy: false }),
      (err: unknown) => {
        if (isNotFound(err)) setPhase({ at: "failed", deleted: true });
        else if (isOffline()) setPhase({ at: "offline", resume: play });
        else fallBack();
      },
    );
  };
  const play = () => {
    setPhase({ at: "address" });
    address();
  };

  // Offline, the player waits and starts again once the browser is back online.
  const resume = phase.at === "offline" ? phase.resume : null;
  useEffect(() => {
    if (!resume) return;
    window.addEventListener("online", resume, { once: true });
    return () => window.removeEventListener("online", resume);
  }, [resume]);

  // Audio asks for its address at once; a video waits for "Play".
  useEffect(() => {
    if (!video) address();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onError = () => {
    if (phase.at === "playing" && !phase.copy) fallBack();
    else setPhase({ at: "failed", deleted: false });
  };

  if (phase.at === "failed") return <Fallback item={item} reason={phase.deleted ? "deleted" : "failed"} />;
  if (phase.at === "offline") return <LoadState loaded={{ note: "offline", retry: phase.resume }} />;
  if (phase.at === "downloading") return <LoadState progress={phase.pct === null ? t("media.loading") : t("media.loadingPct", { pct: phase.pct })} />;
  if (phase.at === "poster") {
    return (
      <div className={styles.poster} data-preview-body="video">
        {poster && <img src={poster} alt="" className={styles.posterImage} />}
        <Button variant="primary" onClick={play} data-preview-play="">
          <AppIcon name="chevron-right" />
          <span>{t("media.play")}</span>
        </Button>
      </div>
    );
  }
  if (phase.at === "address") return <LoadState />;
  return video ? (
    <div className={styles.mediaBox} data-preview-body="video">
      <video className={styles.video} src={phase.src} controls autoPlay playsInline preload="metadata" onError={onError} aria-label={item.name} data-copy={phase.copy || undefined} />
    </div>
  ) : (
    <div className={styles.mediaBox} data-preview-body="audio">
      <AppIcon name="music" size={48} className={styles.audioIcon} />
      <audio className={styles.audio} src={phase.src} controls preload="metadata" onError={onError} aria-label={item.name} data-copy={phase.copy || undefined} />
    </div>
  );
}
