// The side column of wide screens: the quick bar, the mini month and the calendars by account,
// each a toggle of whether its events show, and the agent's layer. The banners above the grid
// live here too: an account Quarn cannot write to, and the offer to connect one.

import { useState, type ReactNode } from "react";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { Button, IconButton } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { AppIcon } from "../../kit/icons/app";
import { dayKey, dayStart, formatter, type DayKey } from "../tasks/days";
import type { Calendar } from "../types";
import { accountGroups, connectPath, hasOutside, needsWrite, type Account } from "./accounts";
import { addMonths, inMonth, monthDays, monthOf } from "./views";
import styles from "./views.module.css";

export function MiniMonth({ anchor, marked, weekStart, choose }: { anchor: DayKey; marked: ReadonlySet<DayKey>; weekStart: number; choose: (day: DayKey) => void }) {
  const t = useTranslations("app.time.calendar");
  const locale = useLocale();
  // Its own month, following the anchor whenever the anchor moves into another month.
  const [shown, setShown] = useState({ month: monthOf(anchor), anchor });
  if (shown.anchor !== anchor) setShown({ month: inMonth(anchor, shown.anchor) ? shown.month : monthOf(anchor), anchor });
  const days = monthDays(shown.month, weekStart);
  const today = dayKey();
  const dayName = formatter(locale, { weekday: "long", month: "long", day: "numeric" });
  return (
    <div className={styles.mini} data-mini-month={shown.month.slice(0, 7)}>
      <div className={styles.miniHead}>
        <span className={styles.miniTitle}>{formatter(locale, { month: "long", year: "numeric" }).format(dayStart(shown.month)!)}</span>
        <IconButton label={t("prevMonth")} size="sm" onClick={() => setShown((s) => ({ ...s, month: addMonths(s.month, -1) }))}>
          <AppIcon name="chevron-left" size={14} />
        </IconButton>
        <IconButton label={t("nextMonth")} size="sm" onClick={() => setShown((s) => ({ ...s, month: addMonths(s.month, 1) }))} data-mini-next>
          <AppIcon name="chevron-right" size={14} />
        </IconButton>
      </div>
      <div className={styles.miniGrid}>
        {days.slice(0, 7).map((d) => (
          <span key={`h${d}`} className={styles.miniWeekday} aria-hidden="true">
            {formatter(locale, { weekday: "narrow" }).format(dayStart(d)!)}
          </span>
        ))}
        {days.map((d) => (
          <button
            key={d}
            type="button"
            className={cx(styles.miniDay, !inMonth(d, shown.month) && styles.otherMonth, marked.has(d) && styles.miniMarked, d === today && styles.miniToday)}
            aria-label={dayName.format(dayStart(d)!)}
            aria-pressed={marked.has(d)}
            onClick={() => choose(d)}
            data-mini-day={d}
          >
            {dayStart(d)!.getDate()}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface CalendarToggles {
  groups: ReturnType<typeof accountGroups>;
  showAi: boolean;
  toggle: (c: Calendar) => void;
  toggleAi: () => void;
}

export function CalendarList({ groups, showAi, toggle, toggleAi }: CalendarToggles) {
  const t = useTranslations("app.time.calendar");
  return (
    <div className={styles.calList} data-calendar-list>
      {groups.map(({ account, calendars }) => (
        <section key={account.id} className={styles.calGroup}>
          <h3 className={styles.calAccount}>
            {account.label}
            {account.status === "syncing" && <span className={styles.spinner} role="status" aria-label={t("syncing")} />}
            {(account.status === "needs_auth" || account.status === "error") && (
              <span className={styles.attention} title={t("side.accountProblem")} aria-label={t("side.accountProblem")}>
                <AppIcon name="alert" size={14} />
              </span>
            )}
          </h3>
          {calendars.map((c) => {
            const name = String(c.name ?? c.id);
            const visible = c.visible !== false;
            return (
              <button
                key={c.id}
                type="button"
                className={styles.calRow}
                aria-pressed={visible}
                aria-label={visible ? t("side.hide", { name }) : t("side.show", { name })}
                onClick={() => toggle(c)}
                data-calendar-toggle={c.id}
              >
                <span className={cx(styles.swatch, !visible && styles.swatchOff)} style={{ ["--ev" as string]: typeof c.color === "string" ? c.color : "#7b6cf2" }} />
                <span className={styles.calName}>{name}</span>
                {c.access === "reader" && <AppIcon name="lock" size={12} />}
              </button>
            );
          })}
        </section>
      ))}
      <button type="button" className={styles.calRow} aria-pressed={showAi} aria-label={showAi ? t("side.hideAi") : t("side.showAi")} onClick={toggleAi} data-ai-toggle>
        <span className={cx(styles.swatch, !showAi && styles.swatchOff)} style={{ ["--ev" as string]: "var(--accent)" }} />
        <span className={styles.calName}>{t("side.aiLayer")}</span>
      </button>
    </div>
  );
}

export function SideColumn({ quick, mini, toggles }: { quick: ReactNode; mini: ReactNode; toggles: CalendarToggles }) {
  const t = useTranslations("app.time.calendar");
  return (
    <aside className={styles.sideColumn} aria-label={t("sideLabel")} data-side-column>
      {quick}
      {mini}
      <CalendarList {...toggles} />
    </aside>
  );
}

export function Banners({ accounts, groups, statusLoaded, dismissed, dismiss }: { accounts: readonly Account[]; groups: ReturnType<typeof accountGroups>; statusLoaded: boolean; dismissed: boolean; dismiss: () => void }) {
  const t = useTranslations("app.time.calendar");
  const router = useRouter();
  const common = useTranslations("app.time.common");
  const services = useTranslations("app.settings.connections.services");
  const blocked = needsWrite(groups);
  if (blocked) {
    return (
      <div className={styles.banner} role="status" data-banner="needs-write">
        <span>{t("needsWrite", { account: blocked.label })}</span>
        <Button size="sm" variant="primary" onClick={() => router.push(connectPath(blocked))}>
          {common("allow")}
        </Button>
      </div>
    );
  }
  if (!statusLoaded || dismissed || hasOutside(accounts)) return null;
  return (
    <div className={styles.banner} role="status" data-banner="connect">
      <div className={styles.bannerText}>
        <strong>{t("connect.title")}</strong>
        <span>{t("connect.body")}</span>
      </div>
      {(["google", "microsoft", "caldav"] as const).map((p) => (
        <Button key={p} size="sm" variant="plain" onClick={() => router.push(`/app/connections?connect=${p}`)}>
          {t("connect.label", { name: p === "google" ? services("google-calendar") : p === "microsoft" ? "Outlook" : "iCloud" })}
        </Button>
      ))}
      <IconButton label={t("connect.dismiss")} size="sm" onClick={dismiss} data-banner-dismiss>
        <AppIcon name="x" size={14} />
      </IconButton>
    </div>
  );
}
