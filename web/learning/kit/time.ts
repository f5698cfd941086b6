// Times and days as the learning pages say them.

import { useCallback } from "react";
import { useLocale, useTranslations } from "../../core/i18n";

/** Whole seconds as h:mm:ss, or m:ss without hours. */
export function clockTime(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

const DAY_MS = 86_400_000;

function readDate(date: string | number | Date | null | undefined): Date | null {
  if (date === null || date === undefined || date === "") return null;
  const d = date instanceof Date ? new Date(date.getTime()) : new Date(date);
  return Number.isNaN(d.getTime()) ? null : d;
}

// The local calendar day, counted on a clock without changes, so a 23- or 25-hour day is one day.
const dayNumber = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS;

/** Local calendar days from `now` to `date`; null when unreadable. */
export function daysUntil(date: string | number | Date | null | undefined, now: number | Date = Date.now()): number | null {
  const d = readDate(date);
  if (!d) return null;
  return Math.round(dayNumber(d) - dayNumber(new Date(now)));
}

/** "Today 9:05", "Tomorrow 9:05", "Yesterday", a weekday within the week ahead, else a short date; "" when unreadable. */
export function relativeDay(iso: string | null | undefined, now: number, locale: string, t: (key: string, params?: Record<string, string>) => string): string {
  const d = readDate(iso);
  if (!d) return "";
  const days = daysUntil(d, now)!;
  const time = `${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`;
  if (days === 0) return t("today", { time });
  if (days === 1) return t("tomorrow", { time });
  if (days === -1) return t("yesterday");
  if (days >= 2 && days <= 6) return d.toLocaleDateString(locale, { weekday: "long" });
  return d.toLocaleDateString(locale, { month: "short", day: "numeric" });
}

export function useRelativeDay(): (iso: string | null | undefined, now?: number) => string {
  const t = useTranslations("app.learn.kit.day");
  const locale = useLocale();
  return useCallback((iso, now = Date.now()) => relativeDay(iso, now, locale, t), [locale, t]);
}

export function useExamCountdown(): (days: number | null) => string | null {
  const t = useTranslations("app.learn.kit.exam");
  return useCallback((days) => {
    if (days === null) return null;
    if (days === 0) return t("today");
    if (days === 1) return t("tomorrow");
    return days > 1 ? t("inDays", { count: days }) : t("ago", { count: -days });
  }, [t]);
}
