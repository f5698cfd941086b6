// The calendar part of the settings page (anchor "#calendar"): each change saves its one field.

import { useEffect, useId, useMemo, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Toggle } from "../../kit/controls";
import { Button } from "../../kit/Button";
import { PageSection, SettingsRow, Group } from "../../kit/page";
import { useRouter } from "../../core/router/router";
import { useTime } from "../hooks";
import { canWrite } from "./accounts";
import styles from "./views.module.css";

export const DURATIONS = [15, 30, 45, 60, 90, 120];
const WEEK_STARTS = [0, 1, 6];
const ROLLOVER = ["auto", "ask", "never"] as const;

/** The default-length choices: the usual ones, and the current value when it is another. */
export const durationChoices = (current: number) => (DURATIONS.includes(current) ? DURATIONS : [...DURATIONS, current].sort((a, b) => a - b));

/** Whether a new work start or end keeps the start before the end. */
export const workHoursValid = (start: string, end: string) => start < end;

function zones(): string[] {
  try {
    return (Intl as unknown as { supportedValuesOf?: (k: string) => string[] }).supportedValuesOf?.("timeZone") ?? [];
  } catch {
    return [];
  }
}

export function CalendarSettingsSection() {
  const t = useTranslations("app.time.settings");
  const { store, state } = useTime();
  const { toast } = useApp();
  const router = useRouter();
  const id = useId();
  const s = state.settings;
  useEffect(() => {
    void store.loadStatus().catch(() => {});
    void store.loadTodos().catch(() => {});
  }, [store]);
  const save = (field: string, value: unknown) => void store.setSettings({ [field]: value }).catch(() => {});
  const allZones = useMemo(zones, []);
  const own = state.calendars.filter(canWrite);
  const weekday = (d: number) => new Intl.DateTimeFormat(undefined, { weekday: "long" }).format(new Date(2024, 0, 7 + d));
  const weekdayShort = (d: number) => new Intl.DateTimeFormat(undefined, { weekday: "short" }).format(new Date(2024, 0, 7 + d));
  const field = (name: string) => `${id}-${name}`;
  const select = (name: string, value: string, options: [string, ReactNode][], onChange: (v: string) => void) => (
    <select id={field(name)} className={styles.input} value={value} onChange={(e) => onChange(e.target.value)}>
      {options.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
    </select>
  );
  const defaultCalendar = typeof s.defaultCalendarId === "string" ? s.defaultCalendarId : ((own.find((c) => c.isDefault) ?? own[0])?.id ?? "");
  const defaultList = typeof s.defaultListId === "string" ? s.defaultListId : ((state.lists.find((l) => l.isDefault) ?? state.lists[0])?.id ?? "");
  const brief = typeof s.morningBriefAt === "string" && s.morningBriefAt ? s.morningBriefAt : null;

  return (
    <div id="calendar" data-settings="calendar">
      <PageSection title={t("calendarTitle")} description={t("calendarDescription")}>
        <Group>
          <SettingsRow label={t("defaultCalendar")} hint={t("defaultCalendarHint")} htmlFor={field("cal")}>
            {select("cal", defaultCalendar, own.map((c) => [c.id, String(c.name ?? c.id)]), (v) => save("defaultCalendarId", v))}
          </SettingsRow>
          <SettingsRow label={t("weekStart")} htmlFor={field("ws")}>
            {select("ws", String(s.weekStart), WEEK_STARTS.map((d) => [String(d), weekday(d)]), (v) => save("weekStart", Number(v)))}
          </SettingsRow>
          <SettingsRow label={t("workingHours")} hint={t("workingHoursHint")}>
            <span className={styles.inline}>
              <input
                type="time"
                aria-label={t("workStart")}
                className={styles.input}
                value={s.workStart}
                onChange={(e) => (workHoursValid(e.target.value, s.workEnd) ? save("workStart", e.target.value) : toast(t("workingHoursHint"), "error"))}
              />
              <input
                type="time"
                aria-label={t("workEnd")}
                className={styles.input}
                value={s.workEnd}
                onChange={(e) => (workHoursValid(s.workStart, e.target.value) ? save("workEnd", e.target.value) : toast(t("workingHoursHint"), "error"))}
              />
            </span>
          </SettingsRow>
          <SettingsRow label={t("workDays")}>
            <span className={styles.inline} role="group" aria-label={t("workDays")}>
              {[0, 1, 2, 3, 4, 5, 6].map((d) => {
                const on = s.workDays.includes(d);
                return (
                  <button
                    key={d}
                    type="button"
                    className={styles.dayChip}
                    aria-pressed={on}
                    aria-label={weekday(d)}
                    onClick={() => save("workDays", on ? s.workDays.filter((x) => x !== d) : [...s.workDays, d].sort())}
                  >
                    {weekdayShort(d)}
                  </button>
                );
              })}
            </span>
          </SettingsRow>
          <SettingsRow label={t("defaultDuration")} htmlFor={field("dur")}>
            {select("dur", String(s.defaultDurationMin), durationChoices(s.defaultDurationMin).map((m) => [String(m), t("minutes", { count: m })]), (v) => save("defaultDurationMin", Number(v)))}
          </SettingsRow>
          <SettingsRow label={t("secondaryTz")} hint={t("secondaryTzHint")} htmlFor={field("tz")}>
            {select("tz", s.secondaryTz ?? "", [["", t("none")], ...allZones.map((z) => [z, z.replace(/_/g, " ")] as [string, string])], (v) => save("secondaryTz", v || null))}
          </SettingsRow>
          <SettingsRow label={t("showDeclined")} hint={t("showDeclinedHint")}>
            <Toggle label={t("showDeclined")} checked={s.showDeclined} onChange={(v) => save("showDeclined", v)} />
          </SettingsRow>
          <SettingsRow label={t("showAi")} hint={t("showAiHint")}>
            <Toggle label={t("showAi")} checked={s.showAiLayer} onChange={(v) => save("showAiLayer", v)} />
          </SettingsRow>
          <SettingsRow label={t("mirrorAi")} hint={t("mirrorAiHint")}>
            <Toggle label={t("mirrorAi")} checked={s.mirrorAiToProvider} onChange={(v) => save("mirrorAiToProvider", v)} />
          </SettingsRow>
        </Group>
      </PageSection>
      <PageSection title={t("todosTitle")}>
        <Group>
          <SettingsRow label={t("defaultList")} hint={t("defaultListHint")} htmlFor={field("list")}>
            {select("list", defaultList, state.lists.map((l) => [l.id, String(l.name ?? l.id)]), (v) => save("defaultListId", v))}
          </SettingsRow>
          <SettingsRow label={t("rollover")} hint={t("rolloverHint")} htmlFor={field("roll")}>
            {select("roll", s.todoRollover, ROLLOVER.map((r) => [r, t(`rolloverOpt.${r}`)]), (v) => save("todoRollover", v))}
          </SettingsRow>
          <SettingsRow label={t("morningBrief")} hint={t("morningBriefHint")}>
            <span className={styles.inline}>
              {brief && <input type="time" aria-label={t("morningBriefTime")} className={styles.input} value={brief} onChange={(e) => e.target.value && save("morningBriefAt", e.target.value)} />}
              <Toggle label={t("morningBrief")} checked={brief !== null} onChange={(on) => save("morningBriefAt", on ? "07:30" : null)} />
            </span>
          </SettingsRow>
        </Group>
      </PageSection>
      <PageSection title={t("notificationsTitle")}>
        <Group>
          <SettingsRow label={t("eventReminders")} hint={t("eventRemindersHint")}>
            <Toggle label={t("eventReminders")} checked={s.eventReminderPush} onChange={(v) => save("eventReminderPush", v)} />
          </SettingsRow>
          <SettingsRow label={t("automations")} hint={t("automationsHint")}>
            <Button size="sm" variant="plain" onClick={() => router.push("/app/automations")}>
              {t("automations")}
            </Button>
          </SettingsRow>
          <SettingsRow label={t("openCalendar")} hint={t("openCalendarHint")}>
            <Button size="sm" variant="plain" onClick={() => router.push("/app/calendar")}>
              {t("openCalendar")}
            </Button>
          </SettingsRow>
        </Group>
      </PageSection>
    </div>
  );
}
