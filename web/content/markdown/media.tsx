// The product's links as cards: file chips and page citations, media players, download cards,
// title cards and study links.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { fileKind } from "../../core/files";
import { formatBytes, formatDuration } from "../../core/format";
import { inertLink, saveBlob, safeUrl } from "../../kit";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { baseName, filePath, mediaJobPercent, playableAfterBytes, subtitleLang, toWebVtt, youtubeEmbedUrl } from "./refs";
import { ACTIVE_STATES, watchMediaJob } from "./media-job";
import { useMarkdownClient, useMarkdownServices, type MarkdownClient } from "./services";
import { useMessage } from "./context";
import { openPreview } from "../preview/store";
import styles from "./Media.module.css";
import { lookupTable } from "../../core/guards";

// ---- files ------------------------------------------------------------------------------------

interface FileChipProps {
  id: string;
  page: number | null;
  name: string;
  /** Part of a row of file cards. */
  card?: boolean;
  children?: ReactNode;
}

export function FileChip({ id, page, name, card, children }: FileChipProps) {
  const t = useTranslations("app.markdown.file");
  const services = useMarkdownServices();
  const client = useMarkdownClient();
  const { fileNames, paper } = useMessage();
  // A page citation's text is "p. 4"; the file's name comes from the reply's link to it.
  const shown = (page !== null ? fileNames.get(id) : name) || name || t("file");
  if (card && services.fileCard) return <>{services.fileCard({ id, name: shown, ...(paper?.id === id ? { mentions: paper.mentions } : {}) })}</>;
  const open = () => {
    if (services.openFile) services.openFile({ id, name: shown, page });
    else if (!openPreview({ items: [{ id, name: shown, page }] }) && client) void download(client, id, shown);
  };
  if (page !== null) {
    return (
      <button type="button" className={styles.cite} onClick={open} title={t("openPage", { name: shown, n: page })}>
        {children ?? t("page", { n: page })}
      </button>
    );
  }
  return (
    <button type="button" className={card ? styles.fileCard : styles.fileChip} onClick={open} title={t("open", { name: shown })}>
      <span className={styles.fileIcon} aria-hidden="true" data-kind={fileKind(shown)} />
      <span className={styles.fileName}>{children ?? shown}</span>
    </button>
  );
}

async function download(client: MarkdownClient, id: string, name: string) {
  try {
    const res = await client.fetchFile(id, { download: true });
    await saveBlob(name, await res.blob());
  } catch {
    // The chip stays; a failed save is not worth a second message here.
  }
}

// ---- media player -----------------------------------------------------------------------------

const RETRIES = 2;
const GROWING_RETRIES = 20;
const RETRY_MS = 500;
const GROWING_RETRY_MS = 2_000;

async function loadSubtitles(client: MarkdownClient, path: string): Promise<{ url: string; lang: string } | null> {
  const stem = path.replace(/\.[^./]+$/, "");
  for (const candidate of [`${stem}.vtt`, `${stem}.srt`]) {
    try {
      const url = await client.mediaUrl(candidate);
      const res = await fetch(url, { referrerPolicy: "no-referrer", credentials: "omit" });
      if (!res.ok) continue;
      const vtt = toWebVtt(await res.text());
      return { url: URL.createObjectURL(new Blob([vtt], { type: "text/vtt" })), lang: subtitleLang(baseName(candidate)) ?? "en" };
    } catch {
      // try the next name
    }
  }
  return null;
}

export function MediaPlayer({ path, name, growing = false }: { path: string; name: string; growing?: boolean }) {
  const t = useTranslations("app.markdown.media");
  const client = useMarkdownClient();
  const shown = name || baseName(path);
  const kind = fileKind(baseName(path));
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [subtitles, setSubtitles] = useState<{ url: string; lang: string } | null>(null);
  const [round, setRound] = useState(0);
  const element = useRef<HTMLMediaElement | null>(null);
  const attempts = useRef(0);
  const position = useRef(0);

  useEffect(() => {
    if (!client) return;
    let live = true;
    client.mediaUrl(path).then(
      (url) => live && setSrc(url),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [client, path, round]);

  useEffect(() => {
    if (!client || kind !== "video") return;
    let made: string | null = null;
    let live = true;
    void loadSubtitles(client, path).then((s) => {
      if (!s) return;
      if (live) {
        made = s.url;
        setSubtitles(s);
      } else URL.revokeObjectURL(s.url);
    });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [client, kind, path]);

  const onError = useCallback(() => {
    const max = growing ? GROWING_RETRIES : RETRIES;
    if (attempts.current >= max) {
      setFailed(true);
      return;
    }
    attempts.current++;
    position.current = element.current?.currentTime ?? position.current;
    setTimeout(
      () => {
        const el = element.current;
        if (!el) return;
        el.load();
        el.currentTime = position.current;
      },
      growing ? GROWING_RETRY_MS : RETRY_MS,
    );
  }, [growing]);

  const retry = () => {
    attempts.current = 0;
    setFailed(false);
    setSrc(null);
    setRound((r) => r + 1);
  };

  if (failed) {
    return (
      <div className={styles.mediaFailed} role="status">
        <span>{t("failed")}</span>
        <button type="button" className={styles.button} onClick={retry}>
          {t("retry")}
        </button>
      </div>
    );
  }
  if (!src) return <div className={styles.mediaLoading}>{t("loading")}</div>;
  if (kind === "audio") {
    return (
      <figure className={styles.media}>
        <audio ref={element} src={src} controls preload="metadata" aria-label={t("play", { name: shown })} onError={onError} />
        <figcaption>{shown}</figcaption>
      </figure>
    );
  }
  if (kind === "video") {
    return (
      <figure className={styles.media}>
        <video ref={element as React.RefObject<HTMLVideoElement | null>} src={src} controls preload="metadata" playsInline aria-label={t("play", { name: shown })} onError={onError}>
          {subtitles && <track kind="subtitles" src={subtitles.url} srcLang={subtitles.lang} default />}
        </video>
        <figcaption>{shown}</figcaption>
      </figure>
    );
  }
  if (kind === "image") return <img className={styles.mediaImage} src={src} alt={shown} referrerPolicy="no-referrer" loading="lazy" />;
  return (
    <a className={styles.fileChip} href={safeUrl(src) ?? undefined} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
      <span className={styles.fileIcon} aria-hidden="true" data-kind={kind} />
      <span className={styles.fileName}>{shown}</span>
    </a>
  );
}

// ---- media downloads --------------------------------------------------------------------------

type Job = Record<string, unknown> & {
  state?: string;
  progress?: Record<string, unknown> | null;
  stream?: Record<string, unknown> | null;
  file?: unknown;
  error?: unknown;
};

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

function jobFile(job: Job): { id: string; name: string } | null {
  const f = job.file;
  if (typeof f === "string" && f.startsWith("f_")) return { id: f, name: "" };
  if (f && typeof f === "object") {
    const o = f as Record<string, unknown>;
    if (typeof o.id === "string") return { id: o.id, name: typeof o.name === "string" ? o.name : "" };
  }
  return null;
}

export function DownloadCard({ id }: { id: string }) {
  const t = useTranslations("app.markdown.download");
  const tm = useTranslations("app.markdown.media");
  const client = useMarkdownClient();
  const [job, setJob] = useState<Job | null>(null);
  const [gone, setGone] = useState(false);

  useEffect(() => {
    if (!client) return;
    return watchMediaJob({
      read: (signal) => client.mediaJob(id, signal),
      onJob: (j) => setJob(j as Job),
      onGone: () => setGone(true),
    });
  }, [client, id]);

  if (gone) return <div className={styles.card}>{t("gone")}</div>;
  if (!job) return <div className={styles.card} aria-busy="true">{t("starting")}</div>;

  const state = String(job.state ?? "");
  const progress = job.progress ?? {};
  const stream = job.stream ?? {};
  const pct = mediaJobPercent(job);
  const file = jobFile(job);
  const size = num(stream.size) ?? 0;
  const buffered = num(stream.buffered) ?? 0;
  const threshold = size > 0 ? playableAfterBytes(size) : Infinity;
  const canPlay = state === "downloading" && stream.playable === true && file !== null && buffered >= threshold;

  let status: ReactNode;
  if (state === "downloading") {
    const peers = num(progress.peers) ?? 0;
    const total = num(progress.total);
    if (progress.fetching_metadata === true) status = t("finding", { peers });
    else if (!total) status = t("starting");
    else {
      const parts = [t("progress", { pct, total: formatBytes(total) })];
      const speed = num(progress.speed);
      const eta = num(progress.eta);
      if (speed) parts.push(t("speed", { speed: formatBytes(speed) }));
      if (eta) parts.push(t("eta", { eta: formatDuration(eta * 1000) }));
      status = parts.join(" · ");
    }
  } else if (state === "converting") status = t("converting", { pct });
  else if (state === "sharing") status = t("almost");
  else if (state === "cancelled") status = t("canceled");
  else if (state === "failed") status = t("failed");
  else if (state === "done") status = t("ready");

  const active = ACTIVE_STATES.has(state);
  const title = typeof job.title === "string" ? job.title : file?.name || t("label");
  return (
    <div className={styles.card} data-state={state}>
      <div className={styles.cardHead}>
        <span className={styles.cardTitle}>{title}</span>
        {active && (
          <button
            type="button"
            className={styles.button}
            title={t("cancelHint")}
            onClick={() => {
              if (!client) return;
              client.cancelMediaJob(id).then(
                () => setJob((j) => ({ ...(j ?? {}), state: "cancelled" })),
                () => {},
              );
            }}
          >
            {t("cancel")}
          </button>
        )}
      </div>
      <p className={styles.status} role="status">
        {status}
      </p>
      {active && (
        <progress className={styles.progress} max={100} value={pct}>
          {pct}%
        </progress>
      )}
      {state === "downloading" && stream.playable === true && !canPlay && size > 0 && (
        <p className={styles.status}>{tm("buffering", { pct: Math.min(100, Math.floor((buffered / threshold) * 100)) })}</p>
      )}
      {(canPlay || state === "done") && file && <MediaPlayer path={filePath(file.id)} name={file.name} growing={state !== "done"} />}
      {state === "failed" && typeof job.error === "string" && <p className={styles.error}>{job.error}</p>}
    </div>
  );
}

// ---- title cards ------------------------------------------------------------------------------

interface TitleData {
  title: string;
  year: number | null;
  verb: "watch" | "listen" | "read";
  synopsis: string;
  youtube: string | null;
  trailerUrl: string | null;
  links: { name: string; url: string }[];
  protected: boolean;
}

const VERB_BY_KIND: Record<string, TitleData["verb"]> = lookupTable({ music: "listen", album: "listen", song: "listen", podcast: "listen", audiobook: "listen", book: "read", comic: "read" });
const SYNOPSIS_FOLD = 260;

function readTitle(raw: unknown): TitleData | null {
  if (!raw || typeof raw !== "object") return null;
  const o = raw as Record<string, unknown>;
  if (typeof o.title !== "string") return null;
  const kind = typeof o.kind === "string" ? o.kind : "";
  const verb = o.verb === "watch" || o.verb === "listen" || o.verb === "read" ? o.verb : (VERB_BY_KIND[kind] ?? "watch");
  const trailer = o.trailer && typeof o.trailer === "object" ? (o.trailer as Record<string, unknown>) : {};
  const links = Array.isArray(o.links)
    ? o.links.flatMap((l) => {
        const r = l && typeof l === "object" ? (l as Record<string, unknown>) : {};
        const url = typeof r.url === "string" ? inertLink(r.url) : null;
        return url && typeof r.name === "string" && /^https?:/.test(url) ? [{ name: r.name, url }] : [];
      })
    : [];
  const trailerUrl = typeof trailer.url === "string" ? inertLink(trailer.url) : null;
  return {
    title: o.title,
    year: typeof o.year === "number" ? o.year : null,
    verb,
    synopsis: typeof o.synopsis === "string" ? o.synopsis : "",
    youtube: typeof trailer.youtube === "string" ? trailer.youtube : null,
    trailerUrl: trailerUrl && /^https?:/.test(trailerUrl) ? trailerUrl : null,
    links,
    protected: o.protected === true || o.protectedTitle === true,
  };
}

export function TitleCard({ id }: { id: string }) {
  const t = useTranslations("app.markdown.title");
  const client = useMarkdownClient();
  const [data, setData] = useState<TitleData | null | "failed">(null);
  const [image, setImage] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [playing, setPlaying] = useState(false);

  useEffect(() => {
    if (!client) return;
    const abort = new AbortController();
    client.titleCard(id, abort.signal).then(
      (raw) => setData(readTitle(raw) ?? "failed"),
      () => !abort.signal.aborted && setData("failed"),
    );
    let url: string | null = null;
    client
      .titleCardImage(id, abort.signal)
      .then((res) => res.blob())
      .then((blob) => {
        if (abort.signal.aborted || !blob.type.startsWith("image/")) return;
        url = URL.createObjectURL(blob);
        setImage(url);
      })
      .catch(() => {});
    return () => {
      abort.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [client, id]);

  if (data === "failed") return <div className={styles.card}>{t("unavailable")}</div>;
  if (!data) return <div className={styles.card} aria-busy="true" />;
  const long = data.synopsis.length > SYNOPSIS_FOLD;
  const synopsis = long && !expanded ? `${data.synopsis.slice(0, SYNOPSIS_FOLD).trimEnd()}…` : data.synopsis;
  const embed = youtubeEmbedUrl(data.youtube);
  return (
    <div className={styles.titleCard}>
      {image && <img className={styles.poster} src={image} alt="" />}
      <div className={styles.titleBody}>
        <p className={styles.cardTitle}>
          {data.title}
          {data.year !== null && <span className={styles.year}> ({data.year})</span>}
        </p>
        {synopsis && (
          <p className={styles.synopsis}>
            {synopsis}{" "}
            {long && (
              <button type="button" className={styles.linkButton} aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
                {expanded ? t("less") : t("more")}
              </button>
            )}
          </p>
        )}
        {embed && playing ? (
          <iframe
            className={styles.trailer}
            src={embed}
            title={t("trailerTitle", { title: data.title })}
            allow="autoplay; encrypted-media; picture-in-picture; fullscreen"
            referrerPolicy="no-referrer"
            sandbox="allow-scripts allow-same-origin allow-presentation"
          />
        ) : embed ? (
          <button type="button" className={styles.button} onClick={() => setPlaying(true)}>
            {t("trailer")}
          </button>
        ) : data.trailerUrl ? (
          <a className={styles.button} href={data.trailerUrl} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
            {t("trailer")}
          </a>
        ) : null}
        {data.protected && <p className={styles.note}>{t("protected")}</p>}
        {data.links.length > 0 && (
          <>
            <p className={styles.where}>{t(data.verb)}</p>
            <ul className={styles.providers}>
              {data.links.map((l) => (
                <li key={l.url}>
                  <a href={l.url} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
                    {t("open", { name: l.name })}
                  </a>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
    </div>
  );
}

// ---- study items ------------------------------------------------------------------------------

const STUDY_TARGETS = new Set(["quiz", "test", "deck", "notes", "plan", "set"]);

export function StudyChip({ kind, id, label, card }: { kind: string; id: string; label: string; card: boolean }) {
  const t = useTranslations("app.markdown.study");
  const services = useMarkdownServices();
  if (card && services.studyCard) return <>{services.studyCard({ kind, id, label })}</>;
  const kindName = t(STUDY_TARGETS.has(kind) || kind === "assignment" ? kind : "other");
  const body = (
    <>
      <span className={styles.studyKind}>{kindName}</span>
      <span>{label || kindName}</span>
    </>
  );
  const className = card ? styles.studyCard : styles.studyChip;
  // Study items open over the chat, addressed by the "study" query.
  return STUDY_TARGETS.has(kind) ? (
    <Link className={className} href={`/app?study=${kind}:${encodeURIComponent(id)}`}>
      {body}
    </Link>
  ) : (
    <span className={className}>{body}</span>
  );
}
