// A page of the student's work: the image in a frame of the page's own shape (8.5 : 11 when not
// known), the question's region on it, a card with "Open PDF" for a PDF, and a retry when the
// page could not be loaded. Images show only through <img>.

import { useEffect, useState } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { seg } from "../../core/client/methods/shared";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n";
import { Button } from "../../kit/Button";
import { openPreview } from "../../content/preview/store";
import { PageCache, type LoadedPage } from "./page-cache";
import { placeBox, type Pin, type SubmissionPage } from "./logic";
import { cx } from "../../kit/cx";
import styles from "./grading.module.css";

const caches = new WeakMap<object, PageCache>();

/** One page cache per client. */
export function pageCacheOf(client: AmbrelClient): PageCache {
  let cache = caches.get(client);
  if (!cache) {
    cache = new PageCache({
      blob: async (key) => (await client.raw("api", "/v1/blobs/" + key.split("/").map(seg).join("/"))).blob(),
      fetch: (url, init) => window.fetch(url, init),
      objectUrl: (blob) => URL.createObjectURL(blob),
    });
    caches.set(client, cache);
  }
  return cache;
}

/** Opens the PDF typed as a PDF whatever the server said: in the app's viewer on the desktop, else a new tab. */
function openPdf(loaded: LoadedPage, name: string): void {
  const src = URL.createObjectURL(new Blob([loaded.blob], { type: "application/pdf" }));
  if (getHost().kind === "desktop" && openPreview({ items: [{ src, name, mime: "application/pdf" }] })) return;
  window.open(src, "_blank", "noopener");
}

type State = { loaded: LoadedPage | null; failed: boolean };

export interface PageViewProps {
  cache: PageCache;
  page: SubmissionPage;
  n: number;
  region?: number[] | null;
  pins?: Pin[];
  active?: string | null;
  onActivate?: (key: string) => void;
  /** Set while a pin is being placed: a click, Enter or Space on the page places it. */
  onPlace?: ((box: number[]) => void) | null;
}

export function PageView({ cache, page, n, region, pins = [], active = null, onActivate, onPlace = null }: PageViewProps) {
  const t = useTranslations("app.learn.grading.byQuestion");
  const [round, setRound] = useState(0);
  const [state, setState] = useState<State & { key: string }>({ key: "", loaded: null, failed: false });
  const key = `${page.blob}#${round}`;
  useEffect(() => {
    let live = true;
    cache.loadPage(page).then(
      (loaded) => live && setState({ key, loaded, failed: false }),
      () => live && setState({ key, loaded: null, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [cache, page, key]);
  const now = state.key === key ? state : { loaded: null, failed: false };
  const name = page.blob.split("/").pop() || t("page", { n });
  const ratio = page.w && page.h ? `${page.w} / ${page.h}` : "8.5 / 11";

  if (now.loaded?.pdf) {
    const loaded = now.loaded;
    return (
      <div className={styles.pdfCard} data-testid="page-pdf">
        <span>{name}</span>
        <Button size="sm" onClick={() => openPdf(loaded, name)} data-testid="open-pdf">
          {t("openPdf")}
        </Button>
      </div>
    );
  }
  return (
    <figure
      className={cx(styles.page, onPlace && styles.placing)}
      style={{ aspectRatio: ratio }}
      data-testid="page"
      data-page={n}
      tabIndex={onPlace ? 0 : undefined}
      role={onPlace ? "button" : undefined}
      aria-label={onPlace ? t("placeHere", { n }) : undefined}
      onClick={(e) => {
        if (!onPlace) return;
        const r = e.currentTarget.getBoundingClientRect();
        onPlace(placeBox((e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height));
      }}
      onKeyDown={(e) => {
        if (!onPlace || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        onPlace(placeBox(0.5, 0.5));
      }}
    >
      {now.loaded ? (
        <img className={styles.pageImage} src={now.loaded.src} alt={t("page", { n })} draggable={false} />
      ) : now.failed ? (
        <div className={styles.pageMessage}>
          <span>{t("pageFailed")}</span>
          <Button size="sm" onClick={() => setRound((r) => r + 1)} data-testid="page-retry">
            {t("retry")}
          </Button>
        </div>
      ) : (
        <div className={styles.pageMessage} aria-busy="true" />
      )}
      {region && region.length === 4 && (
        <span className={styles.region} style={{ left: `${region[0]! * 100}%`, top: `${region[1]! * 100}%`, width: `${region[2]! * 100}%`, height: `${region[3]! * 100}%` /* physical: a place on the scanned page */ }} />
      )}
      {pins.map((pin) => (
        <button
          key={pin.key}
          type="button"
          className={cx(styles.pin, pin.tone === "warn" ? styles.pinWarn : styles.pinAccent, pin.key === active && styles.pinOn)}
          style={{ left: `${pin.box[0]! * 100}%`, top: `${pin.box[1]! * 100}%` /* physical: a place on the scanned page */ }}
          title={pin.title}
          aria-label={pin.title}
          aria-pressed={pin.key === active}
          data-pin={pin.key}
          onClick={(e) => {
            e.stopPropagation();
            onActivate?.(pin.key);
          }}
        >
          {pin.label}
        </button>
      ))}
    </figure>
  );
}
