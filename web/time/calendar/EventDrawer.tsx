// The event drawer: every field of one event (or a new one), its answer to an invitation, the
// provider's page, Join for a meeting link, and "Ask Quarn about this". Saving hands the page
// only what changed; the page asks "Apply to" for a repeating event and sends it.

import { useEffect, useId, useMemo, useState, type ReactNode } from "react";
import { getHost } from "../../core/host/current";
import { useApp } from "../../core/session/context";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { safeUrl } from "../../kit/safe-url";
import { useTime } from "../hooks";
import { eventSpan } from "../reducer";
import { formatter } from "../tasks/days";
import type { Calendar, TimeEvent } from "../types";
import {
  asksScope,
  formOf,
  isOccurrence,
  joinLink,
  joinSoon,
  repeatOf,
  savedFields,
  seriesIdOf,
  withStartDate,
  withStartTime,
  JOIN_CHECK_MS,
  REMINDERS,
  REPEATS,
  TIME_STEP_MIN,
  type EventForm,
  type Repeat,
} from "./drawer";
import { canWrite } from "./accounts";
import styles from "./views.module.css";

export interface DrawerTarget {
  /** The event being edited, or the fields of a new one. */
  event: TimeEvent | null;
  draft: Partial<TimeEvent> | null;
}

export interface DrawerProps {
  target: DrawerTarget | null;
  calendars: readonly Calendar[];
  defaultCalendar: string;
  close: () => void;
  save: (event: TimeEvent | null, fields: Record<string, unknown>) => void;
  remove: (event: TimeEvent) => void;
  rsvp: (event: TimeEvent, answer: "accepted" | "tentative" | "declined") => void;
  ask: (prompt: string) => void;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function Field({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className={styles.field}>
      <label className={styles.fieldLabel} htmlFor={htmlFor}>
        {label}
      </label>
      {children}
    </div>
  );
}

function useTick(active: boolean, ms: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [active, ms]);
  return now;
}

/** How the series of an occurrence repeats (the occurrence itself carries no rule); null until known. */
function useSeriesRepeat(event: TimeEvent | null | undefined): Repeat | null {
  const { client } = useApp();
  const seriesId = event && isOccurrence(event) ? seriesIdOf(event) : null;
  const [repeat, setRepeat] = useState<{ id: string; repeat: Repeat } | null>(null);
  useEffect(() => {
    if (!seriesId) return;
    let live = true;
    client.time.event(seriesId).then(
      (answer) => {
        const o = answer as { event?: unknown } | null;
        const master = (o && typeof o === "object" && o.event && typeof o.event === "object" ? o.event : o) as TimeEvent | null;
        if (!live || !master || !Array.isArray(master.recurrence)) return;
        const form = formOf(master, "");
        setRepeat({ id: seriesId, repeat: form.repeat });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client, seriesId]);
  return repeat && repeat.id === seriesId ? repeat.repeat : null;
}

export function EventDrawer({ target, ...p }: DrawerProps) {
  return (
    <Modal open={target !== null} onClose={p.close} size="md" bare className={styles.drawerDialog}>
      {target && <DrawerBody key={target.event?.id ?? "new"} target={target} {...p} />}
    </Modal>
  );
}

function DrawerBody({ target, calendars, defaultCalendar, close, save, remove, rsvp, ask }: DrawerProps & { target: DrawerTarget }) {
  const t = useTranslations("app.time.calendar");
  const locale = useLocale();
  const id = useId();
  const event = target.event;
  const initial = useMemo(() => formOf(event ?? target.draft ?? {}, defaultCalendar), [event, target.draft, defaultCalendar]);
  const [form, setForm] = useState<EventForm>(initial);
  const { store, state } = useTime();
  const common = useTranslations("app.time.common");
  // The event as the store has it now: a change that failed stays on it until retried or discarded.
  const notSaved = !!event && state.events[event.id]?.syncState === "error";
  const discard = () => {
    if (!event) return;
    store.discardFailed("event", event.id);
    setForm(formOf(store.getState().events[event.id] ?? event, defaultCalendar));
  };
  const seriesRepeat = useSeriesRepeat(event);
  const [guest, setGuest] = useState("");
  const set = (patch: Partial<EventForm>) => setForm((f) => ({ ...f, ...patch }));

  const own = calendars.filter(canWrite);
  const calendar = calendars.find((c) => c.id === form.calendarId);
  const readOnly = !!event && (event.editable === false || (calendar ? !canWrite(calendar) : false));
  const provider = String(event?.provider ?? calendar?.provider ?? "quarn");
  const ownProvider = provider === "quarn";
  const span = event ? eventSpan(event) : null;
  const join = joinLink(event?.conferenceUrl);
  const now = useTick(!!join, JOIN_CHECK_MS);
  const joinMain = !!join && !!span && joinSoon(now, span[0], span[1]);
  const providerPage = safeUrl(typeof event?.htmlLink === "string" ? event.htmlLink : null);
  const providerLabel = provider === "google" ? t("drawer.openGoogle") : provider === "microsoft" ? t("drawer.openOutlook") : null;
  const endsOtherDay = form.allDay || form.endDate !== form.startDate;
  const selfAnswer = event?.myResponse ?? event?.attendees?.find((a) => a.self)?.response ?? null;
  const invited = !!event && !!event.attendees?.some((a) => a.self) && !event.attendees?.every((a) => a.self);
  const open = (url: string) => void getHost().openExternal(url);

  const submit = () => {
    const fields = savedFields(form, event ? initial : null, t("untitled"), !!event && isOccurrence(event));
    save(event, fields);
  };
  const addGuest = () => {
    const email = guest.trim();
    if (!EMAIL.test(email) || form.guests.includes(email)) return;
    set({ guests: [...form.guests, email] });
    setGuest("");
  };
  const when = span ? formatter(locale, { weekday: "long", month: "long", day: "numeric", hour: "numeric", minute: "2-digit" }).format(span[0]) : "";
  const title = form.title.trim() || t("untitled");
  const input = (name: string) => `${id}-${name}`;

  return (
    <form
      className={styles.drawer}
      aria-label={event ? t("drawer.editLabel") : t("drawer.newLabel")}
      data-drawer={event ? "edit" : "new"}
      onSubmit={(e) => {
        e.preventDefault();
        if (!readOnly) submit();
      }}
    >
      <header className={styles.drawerHead}>
        <input
          className={styles.drawerTitle}
          value={form.title}
          placeholder={t("drawer.titlePlaceholder")}
          aria-label={t("drawer.title")}
          readOnly={readOnly}
          autoFocus={!event}
          onChange={(e) => set({ title: e.target.value })}
          data-drawer-title
        />
        <Button size="sm" variant="plain" onClick={close}>
          {t("drawer.close")}
        </Button>
      </header>
      <div className={styles.drawerBody}>
        {readOnly && <p className={styles.note}>{t("drawer.readOnly")}</p>}
        {notSaved && (
          <div className={styles.rsvp} role="group" aria-label={t("drawer.notSaved")} data-not-saved>
            <span>{t("drawer.notSaved")}</span>
            <Button size="sm" variant="plain" onClick={() => store.retryFailed("event", event!.id)} data-retry>
              {common("retry")}
            </Button>
            <Button size="sm" variant="plain" onClick={discard} data-discard>
              {common("discard")}
            </Button>
          </div>
        )}
        {event && asksScope(event) && <p className={styles.note}>{t("drawer.partOfSeries")}</p>}
        {join && (
          <Button variant={joinMain ? "primary" : "plain"} size="sm" onClick={() => open(join)} data-join={joinMain ? "main" : "link"}>
            {t("drawer.join")}
          </Button>
        )}
        {invited && (
          <div className={styles.rsvp} role="group" aria-label={t("drawer.going")}>
            <span>{t("drawer.going")}</span>
            {(["accepted", "tentative", "declined"] as const).map((a) => (
              <Button key={a} size="sm" variant={selfAnswer === a ? "primary" : "plain"} aria-pressed={selfAnswer === a} onClick={() => rsvp(event!, a)}>
                {t(`rsvp.${a === "accepted" ? "yes" : a === "tentative" ? "maybe" : "no"}`)}
              </Button>
            ))}
          </div>
        )}
        <fieldset className={styles.fields} disabled={readOnly}>
          <label className={styles.check}>
            <input type="checkbox" checked={form.allDay} onChange={(e) => set({ allDay: e.target.checked })} />
            {t("drawer.allDay")}
          </label>
          <div className={styles.row}>
            <Field label={t("drawer.startDate")} htmlFor={input("sd")}>
              <input id={input("sd")} type="date" className={styles.input} value={form.startDate} required onChange={(e) => e.target.value && setForm((f) => withStartDate(f, e.target.value))} />
            </Field>
            {!form.allDay && (
              <Field label={t("drawer.startTime")} htmlFor={input("st")}>
                <input id={input("st")} type="time" step={TIME_STEP_MIN * 60} className={styles.input} value={form.startTime} onChange={(e) => e.target.value && setForm((f) => withStartTime(f, e.target.value))} data-start-time />
              </Field>
            )}
          </div>
          <div className={styles.row}>
            {endsOtherDay && (
              <Field label={t("drawer.endDate")} htmlFor={input("ed")}>
                <input id={input("ed")} type="date" className={styles.input} min={form.startDate} value={form.endDate} onChange={(e) => e.target.value && set({ endDate: e.target.value < form.startDate ? form.startDate : e.target.value })} />
              </Field>
            )}
            {!form.allDay && (
              <Field label={t("drawer.endTime")} htmlFor={input("et")}>
                <input id={input("et")} type="time" step={TIME_STEP_MIN * 60} className={styles.input} value={form.endTime} onChange={(e) => e.target.value && set({ endTime: e.target.value })} data-end-time />
              </Field>
            )}
          </div>
          <div className={styles.row}>
            <Field label={t("drawer.repeat")} htmlFor={input("rp")}>
              <select
                id={input("rp")}
                className={styles.input}
                value={seriesRepeat ?? form.repeat}
                disabled={!!event && isOccurrence(event)}
                onChange={(e) => set({ repeat: e.target.value as Repeat })}
                data-repeat
              >
                {REPEATS.map((r) => (
                  <option key={r} value={r}>
                    {t(`repeat.${r}`)}
                  </option>
                ))}
                {(seriesRepeat ?? repeatOf(initial.recurrence, initial.startDate)) === "custom" && <option value="custom">{t("repeat.custom")}</option>}
              </select>
            </Field>
            <Field label={t("drawer.calendar")} htmlFor={input("cal")}>
              <select id={input("cal")} className={styles.input} value={form.calendarId} onChange={(e) => set({ calendarId: e.target.value })}>
                {(readOnly && calendar ? [calendar] : own).map((c) => (
                  <option key={c.id} value={c.id}>
                    {String(c.name ?? c.id)}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          <Field label={t("drawer.location")} htmlFor={input("loc")}>
            <div className={styles.inline}>
              <input id={input("loc")} className={styles.input} value={form.location} onChange={(e) => set({ location: e.target.value })} />
              {form.location.trim() && (
                <Button size="sm" variant="plain" onClick={() => open(`https://www.openstreetmap.org/search?query=${encodeURIComponent(form.location.trim())}`)}>
                  {t("drawer.map")}
                </Button>
              )}
            </div>
          </Field>
          {!ownProvider && !join && (
            <label className={styles.check}>
              <input type="checkbox" checked={form.addVideo} onChange={(e) => set({ addVideo: e.target.checked })} />
              {t("drawer.addVideo")}
            </label>
          )}
          <Field label={t("drawer.guests")} htmlFor={input("g")}>
            <ul className={styles.guests}>
              {form.guests.map((g) => (
                <li key={g}>
                  <span>{g}</span>
                  <button type="button" className={styles.linkButton} aria-label={t("drawer.removeGuest", { email: g })} onClick={() => set({ guests: form.guests.filter((x) => x !== g) })}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
            <input
              id={input("g")}
              type="email"
              className={styles.input}
              value={guest}
              placeholder={t("drawer.addGuests")}
              onChange={(e) => setGuest(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === ",") {
                  e.preventDefault();
                  addGuest();
                }
              }}
              onBlur={addGuest}
            />
          </Field>
          {!ownProvider && form.guests.length > 0 && (
            <label className={styles.check}>
              <input type="checkbox" checked={form.notifyGuests} onChange={(e) => set({ notifyGuests: e.target.checked })} />
              {t("drawer.notifyGuests")}
            </label>
          )}
          <Field label={t("drawer.reminder")} htmlFor={input("rm")}>
            <select id={input("rm")} className={styles.input} value={form.reminder === null ? "" : String(form.reminder)} onChange={(e) => set({ reminder: e.target.value === "" ? null : Number(e.target.value) })}>
              {REMINDERS.map((m) => (
                <option key={String(m)} value={m === null ? "" : String(m)}>
                  {m === null ? t("reminder.none") : m === 0 ? t("reminder.atStart") : m >= 1_440 ? t("reminder.day", { count: m / 1_440 }) : m >= 60 ? t("reminder.hour", { count: m / 60 }) : t("reminder.min", { count: m })}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t("drawer.notes")} htmlFor={input("n")}>
            <textarea id={input("n")} className={styles.input} rows={3} value={form.notes} onChange={(e) => set({ notes: e.target.value })} />
          </Field>
        </fieldset>
        <div className={styles.inline}>
          {providerPage && providerLabel && (
            <Button size="sm" variant="plain" onClick={() => open(providerPage)}>
              {providerLabel}
            </Button>
          )}
          {event?.source === "quarn" && <span className={styles.note}>{t("drawer.byQuarn")}</span>}
          <Button size="sm" variant="plain" onClick={() => ask(event ? t("askAbout", { title, when }) : t("askNew", { title }))} data-ask>
            {t("drawer.ask")}
          </Button>
        </div>
      </div>
      <footer className={styles.drawerFoot}>
        {event && !readOnly && (
          <Button variant="danger" size="sm" onClick={() => remove(event)} data-drawer-delete>
            {t("drawer.delete")}
          </Button>
        )}
        <span className={styles.spacer} />
        {!readOnly && (
          <Button type="submit" variant="primary" size="sm" data-drawer-save>
            {event ? t("drawer.save") : t("drawer.create")}
          </Button>
        )}
      </footer>
    </form>
  );
}
