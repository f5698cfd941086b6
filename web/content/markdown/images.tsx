// Images of rendered text. Platform files load through the client; in-app and relative paths,
// the product's own hosts and inline base64 images load directly; other web images wait for
// "Load image" (documents never load them), so that a reply cannot make the page call a third
// party.
// Every image is a plain <img> with no referrer.
import { useEffect, useState, type MouseEvent } from "react";
import { isNotFound } from "../../core/client/errors";
import { isAppPath, safeUrl } from "../../kit";
import { useTranslations } from "../../core/i18n";
import { useMessage } from "./context";
import { isRelativePath, parseFileRef } from "./refs";
import { imageSrc } from "./image-src";
import { useMarkdownClient, useMarkdownServices, type MarkdownClient } from "./services";
import { openPreview, previewAvailable } from "../preview/store";
import type { PreviewItem } from "../preview/body";
import styles from "./Media.module.css";

const FILE_IMAGE_WIDTH = 1600;

const originOf = (url: string) => {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
};

function productOrigins(client: MarkdownClient | null): Set<string> {
  const out = new Set<string>();
  if (typeof location !== "undefined") out.add(location.origin);
  for (const base of [client?.edgeUrl, client?.apiUrl]) {
    const o = base ? originOf(base) : null;
    if (o) out.add(o);
  }
  return out;
}

export function MdImage({ src, alt }: { src?: string; alt?: string }) {
  const t = useTranslations("app.markdown.image");
  const { document } = useMessage();
  const client = useMarkdownClient();
  const url = src ?? "";
  const label = alt?.trim() || t("image");
  const file = parseFileRef(url);
  if (file) return document ? <span className={styles.imageNote}>{label}</span> : <FileImage id={file.id} alt={label} />;
  if (url === "") return <span className={styles.imageNote}>{label}</span>;
  // Inline data only as one of the picture formats (never a page or script dressed as one).
  if (url.toLowerCase().startsWith("data:")) return imageSrc(url) ? <Img src={url} alt={label} /> : <span className={styles.imageNote}>{label}</span>;
  if (isAppPath(url) || isRelativePath(url)) return <Img src={url} alt={label} />;
  const origin = originOf(url);
  if (origin && productOrigins(client).has(origin)) return <Img src={url} alt={label} />;
  return <WebImage src={url} alt={label} blocked={document} />;
}

function WebImage({ src, alt, blocked }: { src: string; alt: string; blocked: boolean }) {
  const t = useTranslations("app.markdown.image");
  const [load, setLoad] = useState(false);
  if (load) return <Img src={src} alt={alt} />;
  const host = originOf(src) ? new URL(src).host : src;
  const open = safeUrl(src);
  return (
    <span className={styles.imageHold}>
      <span className={styles.imageNote}>{t("notLoaded", { alt, host })}</span>
      {!blocked && (
        <span className={styles.imageTools}>
          <button type="button" className={styles.linkButton} onClick={() => setLoad(true)}>
            {t("load")}
          </button>
          {open && (
            <a className={styles.linkButton} href={open} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
              {t("open")}
            </a>
          )}
        </span>
      )}
    </span>
  );
}

function FileImage({ id, alt }: { id: string; alt: string }) {
  const t = useTranslations("app.markdown.image");
  const client = useMarkdownClient();
  const [state, setState] = useState<{ url: string } | "deleted" | "failed" | null>(null);
  useEffect(() => {
    if (!client) return;
    const abort = new AbortController();
    let made: string | null = null;
    client
      .fetchFile(id, { width: FILE_IMAGE_WIDTH, signal: abort.signal })
      .then((res) => res.blob())
      .then((blob) => {
        if (abort.signal.aborted) return;
        made = URL.createObjectURL(blob);
        setState({ url: made });
      })
      .catch((err: unknown) => {
        if (!abort.signal.aborted) setState(isNotFound(err) ? "deleted" : "failed");
      });
    return () => {
      abort.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [client, id]);
  if (state === "deleted") return <span className={styles.imageNote}>{t("deleted")}</span>;
  if (state === "failed") return <span className={styles.imageNote}>{t("failed", { alt })}</span>;
  if (!state) return <span className={styles.imageWait} aria-busy="true" aria-label={alt} role="img" />;
  return <Img src={state.url} alt={alt} fileId={id} />;
}

/** A loaded image of the message as the viewer opens it: a platform file by its id, else as shown. */
function viewerItem(img: HTMLImageElement): PreviewItem {
  const name = img.alt;
  const id = img.dataset.fileId;
  return id ? { id, name, kind: "image" } : { src: img.currentSrc || img.src, name, kind: "image" };
}

function Img({ src, alt, fileId }: { src: string; alt: string; fileId?: string }) {
  const t = useTranslations("app.markdown.image");
  const { container } = useMessage();
  const { openImages } = useMarkdownServices();
  const [failed, setFailed] = useState(false);
  if (failed) return <span className={styles.imageNote}>{t("failed", { alt })}</span>;
  const img = (
    <img className={styles.image} src={src} alt={alt} referrerPolicy="no-referrer" loading="lazy" decoding="async" data-frl-img="" data-file-id={fileId} onError={() => setFailed(true)} />
  );
  if (!openImages && !previewAvailable()) return img;
  const open = (event: MouseEvent<HTMLButtonElement>) => {
    const all = [...(container.current?.querySelectorAll<HTMLImageElement>("img[data-frl-img]") ?? [])].filter((i) => i.complete && i.naturalWidth > 0);
    const mine = event.currentTarget.querySelector("img");
    const index = Math.max(0, all.findIndex((i) => i === mine));
    if (openImages) {
      openImages(
        all.map((i) => ({ src: i.currentSrc || i.src, alt: i.alt })),
        index,
      );
    } else openPreview({ items: all.map(viewerItem), index });
  };
  return (
    <button type="button" className={styles.imageButton} onClick={open} aria-label={t("view", { alt })}>
      {img}
    </button>
  );
}
