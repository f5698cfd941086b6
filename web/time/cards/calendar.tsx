// The calendar's cards: one event, a list of events, the free slots found, and a day plan.

import { useEffect, useState } from "react";
import { AppIcon } from "../../kit/icons";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { ShowMore, useBounded } from "../../kit/bounded";
import { useTime } from "../hooks";
import { joinLink } from "../links";
import type { Calendar, TimeEvent } from "../types";
import { argOf, isTemporaryId, listIn, moreOf, newest, normaliseEvent, planIn, recordIn, slotsIn, type CardEvent, type ChosenCard } from "./read";
import { CardFrame, calendarPath, dayOf, openOutside, outsideUrl, useCardText, useGo, useLastKnown, useWhen } from "./shared";
import styles from "./cards.module.css";
import { ownEntry } from "../../core/guards";

const ROWS_MAX = 6;
const GUESTS_SHOWN = 3;
const JOIN_EARLY_MS = 5 * 60_000;
const DEFAULT_BLOCK_MS = 30 * 60_000;
const STRIP_FROM = 8;
const STRIP_TO = 18;
const BLOCK_MIN_PCT = 1.5;

const calendarIcon = <AppIcon name="calendar" size={16} />;

/** A held event in the card's shape (the store's records may lack a title). */
const fromStore = (e: TimeEvent | undefined): CardEvent | null => (e ? normaliseEvent({ ...e, title: e.title ?? "" }) : null);

/** The calendar new events go on: the default one, else the primary writable one, else one the user owns. */
export function defaultCalendar(calendars: readonly Calendar[]): Calendar | null {
  const writable = (c: Calendar) => c.writable !== false && c.readOnly !== true;
  return (
    calendars.find((c) => c.isDefault === true) ??
    calendars.find((c) => c.primary === true && writable(c)) ??
    calendars.find((c) => c.accessRole === "owner" || c.owned === true) ??
    null
  );
}

const providerName = (p: string) => (p === "quarn" ? "Quarn" : p.charAt(0).toUpperCase() + p.slice(1));

export function EventCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const when = useWhen();
  const go = useGo();
  const { store, state } = useTime();
  const id = card.ids[0]!;
  const given = normaliseEvent(recordIn(card.value, "event"));
  const found = newest(fromStore(ownEntry(state.events, id)), given?.id === id ? given : null);
  const event = useLastKnown(found);
  const deleted = card.hint.deleted || card.tool === "calendar_delete_event";
  const [now] = useState(() => Date.now());

  useEffect(() => {
    if (!state.statusLoaded) void store.loadStatus().catch(() => {});
    // Only the id came back: the card shows once the event is here.
    if (!found && !deleted) void store.loadEvent(id).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  const verb = deleted ? t("eventDeleted") : card.tool === "calendar_update_event" ? t("eventUpdated") : card.tool === "calendar_respond" ? t("eventReplied") : t("eventAdded");
  if (!event) {
    if (!deleted) return null;
    const title = [argOf(card.call.args, "title"), (recordIn(card.value, "event") as { title?: unknown } | null)?.title].find((v): v is string => typeof v === "string" && v.trim() !== "");
    return <CardFrame card={card} icon={calendarIcon} head={title ? t("deletedEvent", { title }) : t("eventDeleted")} />;
  }
  const calendar = state.calendars.find((c) => c.id === event.calendarId);
  const guests = event.attendees.filter((a) => !a.self);
  const going = event.attendees.filter((a) => a.response === "accepted").length;
  const start = Date.parse(event.start);
  const end = Date.parse(event.end);
  const joinNow = now >= start - JOIN_EARLY_MS && now <= end;
  // Links from the result show only when they are safe web addresses.
  const conference = joinLink(event.conferenceUrl);
  const page = outsideUrl(event.htmlLink);
  const day = dayOf(event.start);
  return (
    <CardFrame
      card={card}
      icon={calendarIcon}
      head={verb}
      actions={
        deleted ? null : (
          <>
            {conference && (
              <Button size="sm" variant={joinNow ? "primary" : "plain"} onClick={() => openOutside(conference)}>
                {t("join")}
              </Button>
            )}
            {!isTemporaryId(event.id) && (
              <Button size="sm" onClick={() => go(calendarPath({ event: event.id, date: day }))}>
                {t("edit")}
              </Button>
            )}
            {page && (
              <Button size="sm" variant="quiet" onClick={() => openOutside(page)}>
                {t("openIn", { app: providerName(event.provider) })}
              </Button>
            )}
          </>
        )
      }
    >
      <div className={cx(styles.body, deleted && styles.struck)}>
        <div className={styles.title}>{event.title.trim() || t("untitled")}</div>
        <div className={styles.muted}>
          {when.day(event.allDay ? event.start.slice(0, 10) : event.start)} · {event.allDay ? t("allDay") : when.range(event.start, event.end)}
          {typeof calendar?.name === "string" && ` · ${calendar.name}`}
        </div>
        {event.location && <div className={styles.muted}>{event.location}</div>}
        {guests.length > 0 && (
          <div className={styles.muted} data-part="guests">
            {guests
              .slice(0, GUESTS_SHOWN)
              .map((g) => g.name || g.email)
              .join(", ")}
            {guests.length > GUESTS_SHOWN && ` +${guests.length - GUESTS_SHOWN}`} · {t("guestsGoing", { count: event.attendees.length, going })}
          </div>
        )}
      </div>
    </CardFrame>
  );
}

export function EventsCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const when = useWhen();
  const go = useGo();
  const events = listIn(card.value, "events")
    .map(normaliseEvent)
    .filter((e): e is CardEvent => e !== null)
    .sort((a, b) => Date.parse(a.start) - Date.parse(b.start));
  const total = events.length + moreOf(card.value);
  const firstDay = dayOf(events[0]?.start);
  const shown = events.slice(0, ROWS_MAX);
  // Events of more than one day: each day heads its own rows, and the card heads them all.
  const days = new Set(shown.map((e) => dayOf(e.start)));
  const manyDays = days.size > 1;
  return (
    <CardFrame
      card={card}
      icon={calendarIcon}
      head={!events.length ? t("nothingOn") : manyDays ? t("yourEvents") : firstDay ? when.day(firstDay) : t("today")}
      actions={
        <Button size="sm" variant="quiet" onClick={() => go(calendarPath({ date: firstDay }))}>
          {total > ROWS_MAX ? t("seeAll", { count: total }) : t("openCalendar")}
        </Button>
      }
    >
      {events.length > 0 && (
        <ul className={styles.rows}>
          {shown.map((e, i) => {
            const day = dayOf(e.start);
            const row = (
              <li key={e.id} className={cx(styles.row, e.status === "cancelled" && styles.struck)}>
                <span className={styles.time}>{e.allDay ? t("allDay") : when.time(e.start)}</span>
                <span className={styles.rowTitle}>{e.title.trim() || t("untitled")}</span>
              </li>
            );
            if (!manyDays || !day || (i > 0 && dayOf(shown[i - 1]!.start) === day)) return row;
            return [
              <li key={`day:${day}`} className={styles.dayHead} data-day-head={day}>
                {when.day(day)}
              </li>,
              row,
            ];
          })}
        </ul>
      )}
    </CardFrame>
  );
}

/** The e-mail addresses the call would invite. */
function inviteesOf(card: ChosenCard): string[] {
  const raw = argOf(card.call.args, "attendees") ?? argOf(card.call.args, "guests");
  if (!Array.isArray(raw)) return [];
  const out: string[] = [];
  for (const a of raw) {
    const email = typeof a === "string" ? a : a && typeof a === "object" ? (a as { email?: unknown }).email : null;
    if (typeof email === "string" && email.includes("@") && !out.includes(email)) out.push(email);
  }
  return out;
}

/** The slot picked from each card, by its title and slots, for as long as the app runs (the card may be drawn again). */
const PICKED = new Map<string, string>();

export function FindTimeCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const when = useWhen();
  const go = useGo();
  const { store, state } = useTime();
  const slots = slotsIn(card.value);
  // Many thousand slots show a page at a time.
  const shownSlots = useBounded(slots);
  const given = argOf(card.call.args, "title");
  const title = typeof given === "string" && given.trim() ? given.trim() : t("newEvent");
  const invitees = inviteesOf(card);
  const [adding, setAdding] = useState<number | null>(null);
  // The call's own id may change when the chat is read again from its history: its slots do not.
  const pickKey = JSON.stringify([title, slots.map((x) => x.start)]);
  const [pickedId, setPickedId] = useState<string | null>(() => PICKED.get(pickKey) ?? null);
  const added: TimeEvent | null = pickedId ? (ownEntry(state.events, pickedId) ?? { id: pickedId, title }) : null;
  const setAdded = (record: TimeEvent | null) => {
    if (record) PICKED.set(pickKey, record.id);
    else PICKED.delete(pickKey);
    setPickedId(record?.id ?? null);
  };

  useEffect(() => {
    if (!state.statusLoaded) void store.loadStatus().catch(() => {});
    if (pickedId && !ownEntry(state.events, pickedId)) void store.loadEvent(pickedId).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pick = async (i: number) => {
    const slot = slots[i]!;
    setAdding(i);
    const calendar = defaultCalendar(state.calendars);
    const fields = {
      title,
      start: slot.start,
      end: slot.end,
      ...(calendar ? { calendarId: calendar.id } : {}),
      attendees: invitees.map((email) => ({ email })),
    };
    const record = await store.createEvent(fields, { ...fields, allDay: false, source: "agent" }, { label: title });
    setAdding(null);
    if (record) setAdded(record);
  };

  // The pick taken back: the event goes, and the slots are offered again.
  const takeBack = async () => {
    if (!added) return;
    setAdding(-1);
    const gone = await store.deleteEvent(added, "this", { undoable: false });
    setAdding(null);
    if (gone) setAdded(null);
  };

  if (added) {
    return (
      <CardFrame
        card={card}
        icon={calendarIcon}
        head={t("added")}
        actions={
          <>
            <Button size="sm" onClick={() => go(calendarPath({ event: added.id, date: dayOf(added.start) }))} data-action="open-added">
              {t("openCalendar")}
            </Button>
            <Button size="sm" variant="quiet" disabled={adding !== null} onClick={() => void takeBack()} data-action="undo-added">
              {t("undo")}
            </Button>
          </>
        }
      >
        <div className={styles.body}>
          <div className={styles.title}>{added.title || title}</div>
          {added.start && added.end && (
            <div className={styles.muted}>
              {when.day(added.start)} · {when.range(added.start, added.end)}
            </div>
          )}
        </div>
      </CardFrame>
    );
  }
  return (
    <CardFrame card={card} icon={calendarIcon} head={slots.length ? t("pickTime") : t("noSlots")}>
      <div className={styles.body}>
        <div className={styles.title}>{title}</div>
        {/* Picking sends the invitations: who gets one is shown before the choice. */}
        {invitees.length > 0 && (
          <div className={styles.muted} data-part="invitees">
            {t("invites", { guests: invitees.join(", ") })}
          </div>
        )}
        <div className={styles.slots}>
          {shownSlots.shown.map((s, i) => (
            <button key={`${s.start}-${i}`} type="button" className={styles.slot} disabled={adding !== null} onClick={() => void pick(i)} data-slot-index={i}>
              <span className={styles.slotTime}>
                {when.day(s.start)} · {adding === i ? t("saving") : when.range(s.start, s.end)}
              </span>
              {s.reason && <span className={styles.muted}>{s.reason}</span>}
            </button>
          ))}
        </div>
        <ShowMore rest={shownSlots.rest} onMore={shownSlots.more} />
      </div>
    </CardFrame>
  );
}

const hourOf = (iso: string): number => {
  const d = new Date(Date.parse(iso));
  return d.getHours() + d.getMinutes() / 60;
};

export function PlanCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const when = useWhen();
  const go = useGo();
  const { store, state } = useTime();
  const plan = planIn(card.value);
  const [busy, setBusy] = useState(false);
  const [accepted, setAccepted] = useState<number | null>(null);
  const blocks = (plan?.blocks ?? []).filter((b) => Number.isFinite(Date.parse(b.start)));
  // A plan of many blocks shows a page of them at a time.
  const bounded = useBounded(blocks);
  if (!plan || !blocks.length) return <CardFrame card={card} icon={calendarIcon} head={t("planEmpty")} />;

  const endOf = (b: (typeof blocks)[number]) => (b.end && Number.isFinite(Date.parse(b.end)) ? b.end : new Date(Date.parse(b.start) + DEFAULT_BLOCK_MS).toISOString());
  // Loops, not spreads: a plan may hold more blocks than a call takes arguments.
  let from = STRIP_FROM;
  let to = STRIP_TO;
  for (const b of bounded.shown) {
    from = Math.min(from, Math.floor(hourOf(b.start)));
    to = Math.max(to, Math.ceil(hourOf(endOf(b))));
  }
  const span = to - from;

  const acceptAll = async () => {
    setBusy(true);
    const calendar = defaultCalendar(state.calendars);
    let ok = 0;
    for (const b of blocks) {
      const fields = { title: b.title, start: b.start, end: endOf(b), ...(b.todoId ? { todoId: b.todoId } : {}), ...(calendar ? { calendarId: calendar.id } : {}) };
      if (await store.createEvent(fields, { ...fields, allDay: false, source: "agent" }, { undoable: false })) ok++;
    }
    await store.loadTodos(true).catch(() => {});
    setBusy(false);
    if (ok === blocks.length) setAccepted(ok);
  };

  return (
    <CardFrame
      card={card}
      icon={calendarIcon}
      head={accepted !== null ? t("planAccepted", { count: accepted }) : t("planTitle", { day: when.day(plan.date ?? blocks[0]!.start) })}
      actions={
        accepted === null && (
          <>
            <Button size="sm" variant="primary" disabled={busy} onClick={() => void acceptAll()} data-action="accept-plan">
              {busy ? t("saving") : t("acceptAll")}
            </Button>
            <Button size="sm" variant="quiet" onClick={() => go(calendarPath({ plan: plan.date }))}>
              {t("adjust")}
            </Button>
          </>
        )
      }
    >
      <div className={styles.strip} aria-hidden="true">
        {bounded.shown.map((b, i) => {
          const left = ((hourOf(b.start) - from) / span) * 100;
          const width = Math.max(BLOCK_MIN_PCT, ((Date.parse(endOf(b)) - Date.parse(b.start)) / 3_600_000 / span) * 100);
          return <span key={i} className={styles.block} style={{ insetInlineStart: `${left}%`, width: `${width}%` }} />;
        })}
      </div>
      <ul className={styles.rows}>
        {bounded.shown.map((b, i) => (
          <li key={i} className={styles.row}>
            <span className={styles.time}>{when.time(b.start)}</span>
            <span className={styles.rowTitle}>{b.title}</span>
          </li>
        ))}
      </ul>
      <ShowMore rest={bounded.rest} onMore={bounded.more} />
      {plan.unplaced.length > 0 && <div className={styles.muted}>{t("planUnplaced", { count: plan.unplaced.length })}</div>}
    </CardFrame>
  );
}
