// The ring beside the send button: tokens in use against the model's window, the compaction
// mark, and a pop-up to pick where the chat compacts.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { useTranslations } from "../../core/i18n/provider";
import { contextMeters, meterLevel, meterUsage, percentText, type ContextMeter as Meter, type Pending } from "../../core/live/meter";
import { MenuGroup, MenuItem, PopupMenu } from "../../kit/menu";
import { cx } from "../../kit/cx";
import { limitChoices, refreshDelay, shortTokens } from "./context";
import styles from "./composer.module.css";

/**
 * The newest meter of a chat (the page's one store, shared with the run views), read when the
 * chat opens and again after a usage event (`usageTick` grows), not within 1.5 s of the last read.
 */
export function useContextMeter(client: AmbrelClient, chatId: string | null, usageTick: number): Meter | null {
  const lastFetch = useRef<{ chat: string; at: number } | null>(null);
  const meter = useSyncExternalStore(
    contextMeters.subscribe.bind(contextMeters),
    () => (chatId ? contextMeters.latest(chatId) : null),
  );

  useEffect(() => {
    if (!chatId) return;
    let live = true;
    const fetchNow = () => {
      lastFetch.current = { chat: chatId, at: Date.now() };
      client.sessionContext(chatId).then(
        (answer) => {
          if (live) contextMeters.push(chatId, answer);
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

  return meter;
}

const RADIUS = 8;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** The ring itself: the share of the window in use, coloured by the meter's level. */
export function ContextRing({ meter, pending, compacting = false, className }: { meter: Meter; pending?: Pending; compacting?: boolean; className?: string }) {
  const t = useTranslations("app.chat.contextRing");
  const { used, estimate } = meterUsage(meter, pending);
  const level = meterLevel(meter, used);
  const share = Math.min(1, used / meter.window_tokens);
  const label = `${estimate ? "~" : ""}${t("used", { used: shortTokens(used), window: shortTokens(meter.window_tokens) })} (${percentText(share * 100)})`;
  return (
    <span className={cx(styles.ring, styles[`ring_${level}`], compacting && styles.ringBusy, className)} title={compacting ? t("compacting") : label} data-context-meter={level}>
      <svg viewBox="0 0 20 20" width="20" height="20" aria-hidden="true">
        <circle cx="10" cy="10" r={RADIUS} className={styles.ringTrack} />
        <circle cx="10" cy="10" r={RADIUS} className={styles.ringFill} strokeDasharray={CIRCUMFERENCE} strokeDashoffset={CIRCUMFERENCE * (1 - share)} />
      </svg>
      <span className={styles.ringText}>{`${t("label")}: ${compacting ? t("compacting") : label}`}</span>
    </span>
  );
}

export function ContextMeter({
  client,
  chatId,
  usageTick,
  compacting: live = null,
  pending,
  onError,
}: {
  client: AmbrelClient;
  chatId: string | null;
  usageTick: number;
  /** What the stream says of a compaction, over the last reading. */
  compacting?: boolean | null;
  /** What the composer is about to send. */
  pending?: Pending;
  onError: (text: string) => void;
}) {
  const t = useTranslations("app.chat.contextRing");
  const meter = useContextMeter(client, chatId, usageTick);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  if (!chatId || !meter) return null;
  const compacting = live ?? (meter as Meter & { compacting?: unknown }).compacting === true;
  const { used } = meterUsage(meter, pending);
  const label = t("used", { used: shortTokens(used), window: shortTokens(meter.window_tokens) });
  const compactAt = meter.compact_at_tokens;

  const setLimit = (limit: number) => {
    const before = meter;
    contextMeters.set(chatId, { ...meter, compact_at_tokens: limit });
    client.setSessionCompactionLimit(chatId, limit).catch((err: unknown) => {
      contextMeters.set(chatId, before);
      onError(t("limitFailed", { error: err instanceof Error ? err.message : String(err) }));
    });
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className={styles.ringButton}
        aria-label={`${t("label")}: ${compacting ? t("compacting") : label}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <ContextRing meter={meter} {...(pending ? { pending } : {})} compacting={compacting} />
      </button>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="top-end" label={t("label")}>
        <p className={styles.menuNote}>{label}</p>
        <p className={styles.menuNote}>{t("compactAt", { limit: shortTokens(compactAt) })}</p>
        <MenuGroup label={t("limit")}>
          {limitChoices(meter.window_tokens).map((limit) => (
            <MenuItem key={limit} radio checked={compactAt === limit} onSelect={() => setLimit(limit)}>
              {shortTokens(limit)}
            </MenuItem>
          ))}
        </MenuGroup>
      </PopupMenu>
    </>
  );
}
