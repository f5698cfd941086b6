// The ring beside the send button: tokens in use against the model's window, the compaction
// mark, and a pop-up to pick where the chat compacts.

import { useEffect, useRef, useState } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { useTranslations } from "../../core/i18n/provider";
import { MenuGroup, MenuItem, PopupMenu } from "../../kit/menu";
import { cx } from "../../kit/cx";
import { contextLevel, fill, limitChoices, parseContext, refreshDelay, shortTokens, type ContextReading } from "./context";
import styles from "./composer.module.css";

export function useContextReading(client: AmbrelClient, chatId: string | null, usageTick: number): [ContextReading | null, (r: ContextReading) => void] {
  const [reading, setReading] = useState<ContextReading | null>(null);
  const lastFetch = useRef<{ chat: string; at: number } | null>(null);
  // Another chat starts without a reading.
  const [readFor, setReadFor] = useState(chatId);
  if (readFor !== chatId) {
    setReadFor(chatId);
    setReading(null);
  }

  useEffect(() => {
    if (!chatId) return;
    let live = true;
    const fetchNow = () => {
      lastFetch.current = { chat: chatId, at: Date.now() };
      client.sessionContext(chatId).then(
        (answer) => {
          const r = parseContext(answer);
          if (live && r) setReading(r);
        },
        () => {},
      );
    };
    // The first reading at once; after a usage event, not before 500 ms nor within 1.5 s of the last.
    const last = lastFetch.current?.chat === chatId ? lastFetch.current.at : null;
    if (usageTick === 0 || last === null) {
      fetchNow();
      return () => {
        live = false;
      };
    }
    const timer = setTimeout(fetchNow, refreshDelay(Date.now(), last));
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, chatId, usageTick]);

  return [reading, setReading];
}

const RADIUS = 8;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function ContextMeter({
  client,
  chatId,
  usageTick,
  compacting: live = null,
  onError,
}: {
  client: AmbrelClient;
  chatId: string | null;
  usageTick: number;
  /** What the stream says of a compaction, over the last reading. */
  compacting?: boolean | null;
  onError: (text: string) => void;
}) {
  const t = useTranslations("app.chat.contextRing");
  const [reading, setReading] = useContextReading(client, chatId, usageTick);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  if (!chatId || !reading) return null;
  const level = contextLevel(reading);
  const compacting = live ?? reading.compacting;
  const label = t("used", { used: shortTokens(reading.used), window: shortTokens(reading.window) });

  const setLimit = (limit: number) => {
    const before = reading;
    setReading({ ...reading, compactAt: limit });
    client.setSessionCompactionLimit(chatId, limit).catch((err: unknown) => {
      setReading(before);
      onError(t("limitFailed", { error: err instanceof Error ? err.message : String(err) }));
    });
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className={cx(styles.ring, styles[`ring_${level}`], compacting && styles.ringBusy)}
        aria-label={`${t("label")}: ${compacting ? t("compacting") : label}`}
        title={compacting ? t("compacting") : label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        data-context-meter={level}
      >
        <svg viewBox="0 0 20 20" width="20" height="20" aria-hidden="true">
          <circle cx="10" cy="10" r={RADIUS} className={styles.ringTrack} />
          <circle
            cx="10"
            cy="10"
            r={RADIUS}
            className={styles.ringFill}
            strokeDasharray={CIRCUMFERENCE}
            strokeDashoffset={CIRCUMFERENCE * (1 - fill(reading))}
          />
        </svg>
      </button>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="top-end" label={t("label")}>
        <p className={styles.menuNote}>{label}</p>
        {reading.compactAt !== null && <p className={styles.menuNote}>{t("compactAt", { limit: shortTokens(reading.compactAt) })}</p>}
        <MenuGroup label={t("limit")}>
          {limitChoices(reading.window).map((limit) => (
            <MenuItem key={limit} radio checked={reading.compactAt === limit} onSelect={() => setLimit(limit)}>
              {shortTokens(limit)}
            </MenuItem>
          ))}
        </MenuGroup>
      </PopupMenu>
    </>
  );
}
