// What every time card shares: its frame, its links, the day and time words, and its undo.

import { useState, type ReactNode } from "react";
import { errorMessage } from "../../core/client/errors";
import { getHost } from "../../core/host";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { safeUrl } from "../../kit/safe-url";
import { timeStoreFor } from "../hooks";
import { canUndo, type ChosenCard } from "./read";
import styles from "./cards.module.css";

export type T = ReturnType<typeof useTranslations>;
export const useCardText = (): T => useTranslations("app.time.cards");

/** A card: its head line, its body and its actions. */
export function CardFrame({ card, icon, head, children, actions }: { card: ChosenCard; icon: ReactNode; head: ReactNode; children?: ReactNode; actions?: ReactNode }) {
  return (
    <section className={styles.card} data-card={card.kind} data-tool={card.tool}>
      <header className={styles.head}>
        <span className={styles.icon} aria-hidden="true">
          {icon}
        </span>
        <span className={styles.headText}>{head}</span>
      </header>
      {children}
      {(actions || card.hint.changeId) && (
        <div className={styles.actions}>
          {actions}
          <UndoButton card={card} />
        </div>
      )}
    </section>
  );
}

/**
 * The value as last seen: a card whose records went (undone, deleted elsewhere) keeps showing
 * what it showed, so its "Undone" stays in place.
 */
export function useLastKnown<V>(value: V | null, known: (v: V) => boolean = () => true): V | null {
  const ok = value !== null && known(value);
  // Kept by its text, so a value made again on each render settles.
  const text = ok ? JSON.stringify(value) : null;
  const [last, setLast] = useState<{ text: string; value: V } | null>(null);
  if (text !== null && last?.text !== text) setLast({ text, value: value as V });
  return ok ? value : (last?.value ?? null);
}

/** An in-app page the card links to. */
export function useGo(): (path: string) => void {
  const router = useRouter();
  return (path) => router.push(path);
}

/** A link a tool result gave, when it is a safe web address (never an in-app path); else null. */
export function outsideUrl(url: string | null | undefined): string | null {
  const safe = safeUrl(url);
  return safe && !safe.startsWith("/") ? safe : null;
}

/** Opens a link a tool result gave through the host, only when it is a safe web address. */
export function openOutside(url: string | null | undefined): void {
  const safe = outsideUrl(url);
  if (safe) void getHost().openExternal(safe);
}

export const calendarPath = (query: Record<string, string | null>): string => {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(query)) if (v) q.set(k, v);
  const s = q.toString();
  return s ? `/app/calendar?${s}` : "/app/calendar";
};

/** The local day (YYYY-MM-DD) of an ISO time, or the date as it stands. */
export function dayOf(iso: string | null | undefined): string | null {
  if (!iso) return null;
  if (/^\d{4}-\d{2}-\d{2}$/.test(iso)) return iso;
  const ms = Date.parse(iso);
  if (!Number.isFinite(ms)) return null;
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

export function useWhen() {
  const locale = useLocale();
  const fmt = (ms: number, o: Intl.DateTimeFormatOptions) => {
    try {
      return new Intl.DateTimeFormat(locale, o).format(ms);
    } catch {
      return new Date(ms).toISOString();
    }
  };
  const time = (iso: string) => {
    const ms = Date.parse(iso);
    return Number.isFinite(ms) ? fmt(ms, { hour: "numeric", minute: "2-digit" }) : iso;
  };
  const day = (iso: string) => {
    const ms = /^\d{4}-\d{2}-\d{2}$/.test(iso) ? Date.parse(`${iso}T12:00:00`) : Date.parse(iso);
    return Number.isFinite(ms) ? fmt(ms, { weekday: "short", day: "numeric", month: "short" }) : iso;
  };
  const range = (start: string, end: string) => `${time(start)} – ${time(end)}`;
  return { time, day, range };
}

/** "Undo" for a call the service can take back, within a day of it; "Undone" afterwards. */
function UndoButton({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const app = useApp();
  const [shownAt] = useState(() => Date.now());
  const [phase, setPhase] = useState<"idle" | "busy" | "done">("idle");
  const changeId = card.hint.changeId;
  if (!changeId || !canUndo(card, shownAt)) return null;
  if (phase === "done") return <span className={styles.muted} data-state="undone">{t("undone")}</span>;
  const undo = async () => {
    setPhase("busy");
    try {
      await app.client.time.undo(changeId);
      setPhase("done");
      const store = timeStoreFor(app.client, String(app.user?.id ?? ""));
      await Promise.allSettled([store.refreshView(), store.loadTodos(true), store.loadAutomations()]);
    } catch (err) {
      setPhase("idle");
      app.toast(errorMessage(err), "error");
    }
  };
  return (
    <Button size="sm" variant="quiet" disabled={phase === "busy"} onClick={() => void undo()} data-action="undo">
      {t("undo")}
    </Button>
  );
}
