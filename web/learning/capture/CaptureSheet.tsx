// Photos from a phone: a session made when the sheet opens, shown as a QR code the phone scans;
// photos arrive by live events and a poll, and are handed over when the user is done (or by
// themselves a moment after the phone's Send). Closing the sheet closes the session.

import { useEffect, useEffectEvent, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { copyText } from "../../kit/clipboard";
import { cx } from "../../kit/cx";
import { ToolGlyph } from "../../kit/icons";
import { Modal } from "../../kit/Modal";
import { qrPath, type QrShape } from "../../kit/qr";
import type { CaptureItem, CaptureTarget, EduApi } from "../edu-api";
import { useEduApi } from "../use-edu";
import { CaptureFinisher, captureInactive, countdown, emptySheet, expiryMs, mergeCaptureEvent, mergeCaptureItems, mergeCapturePoll, photoType, shortCaptureLink, type CaptureEvent, type SheetState } from "./logic";
import styles from "./capture.module.css";

export const POLL_MS = 4_000;
export const QR_PX = 216;

export interface CaptureSheetProps {
  open: boolean;
  onClose: () => void;
  target: CaptureTarget;
  title?: string;
  description?: string;
  onItem?: (item: CaptureItem, sessionId: string) => void;
  onDone: (items: CaptureItem[], sessionId: string) => Promise<void>;
  doneLabel?: string;
  autoFinish?: boolean;
}

const browserClock = { setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>) };

export function CaptureSheet({ open, onClose, target, title, description, onItem, onDone, doneLabel, autoFinish = true }: CaptureSheetProps) {
  const t = useTranslations("app.learn.capture");
  const { toast, onEvent } = useApp();
  const api = useEduApi();
  const [s, setS] = useState<SheetState>(() => emptySheet(Date.now()));
  // The session this sheet holds open: closed with the sheet, forgotten once handed over.
  const held = useRef<string | null>(null);
  const [round, setRound] = useState(0);

  const release = (closeIt: boolean) => {
    const id = held.current;
    held.current = null;
    if (id && closeIt && api) api.closeCapture(id).catch(() => undefined);
  };

  const finishRun = async (items: CaptureItem[], sessionId: string) => {
    setS((p) => ({ ...p, finishing: true }));
    try {
      await onDone(items, sessionId);
    } catch (err) {
      toast(errorMessage(err), "error");
      setS((p) => ({ ...p, finishing: false }));
      return;
    }
    if (api) {
      await api.consumeCapture(sessionId, items.map((i) => i.id)).catch(() => undefined);
      await api.closeCapture(sessionId).catch(() => undefined);
    }
    if (held.current === sessionId) held.current = null;
    setS((p) => ({ ...p, session: null, finishing: false }));
    onClose();
  };
  const [finisher] = useState(() => new CaptureFinisher(browserClock));
  useEffect(() => () => finisher.cancel(), [finisher]);
  // Every render: the finisher keeps a pending finish while what it depends on stays the same.
  useEffect(() => finisher.update(s, autoFinish, finishRun));

  // Opening starts afresh; "New code" (a new round) keeps the photos already shown.
  const [opened, setOpened] = useState(false);
  if (open !== opened) {
    setOpened(open);
    if (open) setS((p) => emptySheet(p.now));
  }

  const targetKey = JSON.stringify(target);
  useEffect(() => {
    if (!open || !api) return;
    let live = true;
    api.createCapture(JSON.parse(targetKey) as CaptureTarget).then(
      (made) => {
        if (!live) {
          api.closeCapture(made.id).catch(() => undefined);
          return;
        }
        held.current = made.id;
        setS((p) => ({ ...p, session: { id: made.id, url: made.url, expiresMs: expiryMs(made.expiresAt) }, status: made.status, items: mergeCaptureItems(p.items, made.items ?? []) }));
      },
      (err: unknown) => live && setS((p) => ({ ...p, error: errorMessage(err) })),
    );
    return () => {
      live = false;
      const id = held.current;
      held.current = null;
      if (id) api.closeCapture(id).catch(() => undefined);
    };
  }, [open, api, targetKey, round]);

  const sessionId = s.session?.id ?? null;
  const itemArrived = useEffectEvent((item: CaptureItem, id: string) => onItem?.(item, id));
  useEffect(() => {
    if (!sessionId) return;
    return onEvent("capture", (body) => {
      const event = (body ?? {}) as CaptureEvent;
      setS((p) => mergeCaptureEvent(p, sessionId, event));
      if (event.sessionId === sessionId && event.type === "item" && event.item && typeof event.item === "object") itemArrived(event.item as CaptureItem, sessionId);
    });
  }, [sessionId, onEvent]);

  useEffect(() => {
    if (!sessionId || !api) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout>;
    const poll = () => {
      timer = setTimeout(() => {
        api.capture(sessionId).then(
          (answer) => live && setS((p) => mergeCapturePoll(p, answer)),
          () => undefined,
        ).finally(() => live && poll());
      }, POLL_MS);
    };
    poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [sessionId, api]);

  useEffect(() => {
    if (!open) return;
    const tick = setInterval(() => setS((p) => ({ ...p, now: Date.now() })), 1_000);
    return () => clearInterval(tick);
  }, [open]);

  /** A fresh session: the photos already shown stay. */
  const again = () => {
    setS((p) => ({ ...p, session: null, status: "open", phoneDone: false, error: null }));
    setRound((r) => r + 1);
  };

  const endSession = () => {
    finisher.cancel();
    release(true);
    setS((p) => ({ ...p, session: null }));
    onClose();
  };

  const count = s.items.length;
  const label = doneLabel ?? t("add");
  const inactive = s.session !== null && captureInactive(s);
  const status = count === 0 ? t("waiting") : s.phoneDone ? t("received") : t("arriving");

  return (
    <Modal
      open={open}
      onClose={endSession}
      size="lg"
      title={title ?? t("title")}
      description={description ?? t("description")}
      footer={
        <>
          <Button onClick={endSession} data-testid="capture-end">
            {t("endSession")}
          </Button>
          <Button variant="primary" disabled={count === 0 || s.finishing} onClick={() => void finisher.finish(s, finishRun)} data-testid="capture-done">
            {s.finishing ? t("adding", { count }) : count > 0 ? t("doneWith", { label, count }) : label}
          </Button>
        </>
      }
    >
      <div className={styles.sheet} data-testid="capture-sheet" data-session={sessionId ?? undefined} data-status={s.session ? (inactive ? "inactive" : "active") : s.error ? "error" : "making"}>
        <div className={styles.left}>
          <div className={styles.card}>
            {s.session ? (
              <>
                <Qr url={s.session.url} label={t("qrLabel")} faded={inactive} />
                {inactive && (
                  <div className={styles.over}>
                    <p>{s.status === "closed" ? t("ended") : t("expired")}</p>
                    <Button size="sm" variant="primary" onClick={again} data-testid="capture-new-code">
                      {t("newCode")}
                    </Button>
                  </div>
                )}
              </>
            ) : s.error ? (
              <span className={styles.tile} aria-hidden="true">
                <ToolGlyph name="camera" size={40} />
              </span>
            ) : (
              <span className={styles.making} role="status">
                {t("making")}
              </span>
            )}
          </div>
          {s.session && (
            <div className={styles.under}>
              <button
                type="button"
                className={styles.link}
                title={t("copyLink")}
                data-testid="capture-link"
                onClick={() => {
                  const url = s.session!.url;
                  void copyText(url).then((ok) => ok && toast(t("linkCopied"), "success"));
                }}
              >
                <ToolGlyph name="link" size={14} />
                {shortCaptureLink(s.session.url)}
              </button>
              {!inactive && (
                <span className={styles.badge} title={t("timeLeft")} aria-label={`${t("timeLeft")} ${countdown(s.session.expiresMs - s.now)}`} data-testid="capture-countdown">
                  <ToolGlyph name="timer" size={12} />
                  {countdown(s.session.expiresMs - s.now)}
                </span>
              )}
            </div>
          )}
        </div>
        <div className={styles.right}>
          <ol className={styles.steps}>
            <li>
              <ToolGlyph name="camera" size={18} />
              {t("steps.camera")}
            </li>
            <li>
              <ToolGlyph name="link" size={18} />
              {t("steps.link")}
            </li>
            <li>
              <ToolGlyph name="upload" size={18} />
              {t("steps.upload")}
            </li>
          </ol>
          {s.error && (
            <div className={styles.error} role="alert">
              <span>{s.error}</span>
              <Button size="sm" onClick={again} data-testid="capture-retry">
                {t("retry")}
              </Button>
            </div>
          )}
          <p className={styles.status} aria-live="polite" data-testid="capture-status">
            <span className={cx(styles.dot, count > 0 && styles.live)} aria-hidden="true" />
            {status}
            <span className={styles.count}>{t("count", { count })}</span>
          </p>
          {count === 0 ? (
            <p className={styles.none}>{t("none")}</p>
          ) : api ? (
            <Thumbs api={api} items={s.items} label={t("photos")} />
          ) : null}
        </div>
      </div>
    </Modal>
  );
}

function Qr({ url, label, faded }: { url: string; label: string; faded: boolean }) {
  const [shape, setShape] = useState<{ url: string; qr: QrShape } | null>(null);
  useEffect(() => {
    let live = true;
    qrPath(url).then(
      (qr) => live && setShape({ url, qr }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [url]);
  const qr = shape?.url === url ? shape.qr : null;
  if (!qr) return <span className={styles.qrBlank} aria-hidden="true" />;
  return (
    <svg width={QR_PX - 16} height={QR_PX - 16} viewBox={`0 0 ${qr.size} ${qr.size}`} role="img" aria-label={label} shapeRendering="crispEdges" className={cx(styles.qr, faded && styles.faded)} data-capture-qr={url}>
      <rect width={qr.size} height={qr.size} fill="#fff" />
      <path d={qr.path} fill="#000" />
    </svg>
  );
}

function Thumbs({ api, items, label }: { api: EduApi; items: CaptureItem[]; label: string }) {
  const t = useTranslations("app.learn.capture");
  // Object addresses per key, kept while the sheet lives; a failed load is not kept, so it can be tried again.
  const [urls, setUrls] = useState<ReadonlyMap<string, string | "failed">>(new Map());
  const asked = useRef(new Set<string>());
  const made = useRef<string[]>([]);
  useEffect(() => {
    for (const item of items) {
      if (asked.current.has(item.blob)) continue;
      asked.current.add(item.blob);
      api.blob(item.blob).then(
        (data) => {
          // Shown only as an image: a blob without an image type takes one from its key.
          const typed = data.type.startsWith("image/") ? data : new Blob([data], { type: photoType(data.type, item.blob) });
          const url = URL.createObjectURL(typed);
          made.current.push(url);
          setUrls((m) => new Map(m).set(item.blob, url));
        },
        () => {
          asked.current.delete(item.blob);
          setUrls((m) => new Map(m).set(item.blob, "failed"));
        },
      );
    }
  }, [api, items]);
  useEffect(() => () => made.current.forEach((u) => URL.revokeObjectURL(u)), []);
  return (
    <ul className={styles.thumbs} aria-label={label} data-testid="capture-thumbs">
      {items.map((item, i) => {
        const url = urls.get(item.blob);
        return (
          <li key={item.id} className={styles.thumb} data-item={item.id}>
            {url && url !== "failed" ? <img src={url} alt={t("photo", { n: i + 1 })} /> : url === "failed" ? <span className={styles.failed} role="img" aria-label={t("photoFailed", { n: i + 1 })}><ToolGlyph name="x" size={18} /></span> : <span className={styles.loadingThumb} aria-hidden="true" />}
            <span className={styles.num} aria-hidden="true">
              {i + 1}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
