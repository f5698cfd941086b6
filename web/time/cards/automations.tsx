// The automation cards: the one a call set up, paused or ran, and the list of them.

import { useEffect, useState } from "react";
import { useApp } from "../../core/session/context";
import { AppIcon, APP_ICONS, type AppIconName } from "../../kit/icons";
import { Button } from "../../kit/Button";
import { Toggle } from "../../kit/controls";
import { useTime } from "../hooks";
import { nextOccurrences, unreadableSchedule } from "../automations/next";
import type { Automation } from "../types";
import { listIn, moreOf, normaliseAutomation, recordIn, type ChosenCard } from "./read";
import { CardFrame, useCardText, useGo, useWhen, type T } from "./shared";
import styles from "./cards.module.css";
import { lookupTable, ownEntry } from "../../core/guards";

const RUNS_SHOWN = 3;
const ROWS_MAX = 6;

const VERBS: Readonly<Record<string, string>> = lookupTable({
  automation_create: "autoCreated",
  automation_update: "autoUpdated",
  automation_pause: "autoPaused",
  automation_resume: "autoResumed",
  automation_run: "autoRan",
  automation_cancel: "autoStopped",
  automation_stop: "autoStopped",
});

/** The automation's own icon when it names one we draw (lower case and hyphens), else a clock. */
function iconOf(a: Automation | null) {
  const own = typeof a?.icon === "string" && /^[a-z]+(?:-[a-z]+)*$/.test(a.icon) && Object.hasOwn(APP_ICONS, a.icon) ? a.icon : null;
  const name: AppIconName = (own as AppIconName | null) ?? "clock";
  return <AppIcon name={name} size={16} />;
}

const failed = (a: Automation) => a.state === "error" || a.state === "failed";
const finished = (a: Automation) => a.state === "done" || failed(a);

/** "What would have matched" items and times of the service's test answer. */
export function testAnswerOf(answer: unknown): { error: string | null; runs: string[]; matches: { title: string; at: string | null }[] } {
  const o = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  const error = typeof o.error === "string" ? o.error : o.error && typeof o.error === "object" && typeof (o.error as { message?: unknown }).message === "string" ? (o.error as { message: string }).message : null;
  const runs = (Array.isArray(o.nextRuns) ? o.nextRuns : Array.isArray(o.runs) ? o.runs : []).filter((r): r is string => typeof r === "string");
  const matches = (Array.isArray(o.matches) ? o.matches : []).flatMap((m) => {
    const r = m && typeof m === "object" ? (m as Record<string, unknown>) : null;
    return r ? [{ title: typeof r.title === "string" ? r.title : "", at: typeof r.at === "string" ? r.at : null }] : [];
  });
  return { error, runs, matches };
}

/** The next runs (or what would have matched) of one automation. */
function Upcoming({ a, t }: { a: Automation; t: T }) {
  const when = useWhen();
  const { client } = useApp();
  const [now] = useState(() => Date.now());
  const trigger = a.trigger as Parameters<typeof nextOccurrences>[0];
  const unreadable = unreadableSchedule(trigger, now);
  const local = nextOccurrences(trigger, now, RUNS_SHOWN).map((d) => d.toISOString());
  const [tested, setTested] = useState<ReturnType<typeof testAnswerOf> | null>(null);
  const ask = !unreadable && !local.length && a.state === "active" && !String(a.id).startsWith("tmp_");
  useEffect(() => {
    if (!ask) return;
    let live = true;
    client.time.testAutomation(a.id).then(
      (answer) => live && setTested(testAnswerOf(answer)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [ask, client, a.id]);
  if (unreadable) return <div className={styles.error} data-part="unreadable">{t("unreadableTrigger")}</div>;
  const runs = local.length ? local : tested?.runs.length ? tested.runs.slice(0, RUNS_SHOWN) : typeof a.nextRunAt === "string" ? [a.nextRunAt] : [];
  if (runs.length) {
    return (
      <div className={styles.muted} data-part="next-runs">
        {t("nextRuns")}: {runs.map((r) => `${when.day(r)} ${when.time(r)}`).join(" · ")}
      </div>
    );
  }
  if (tested?.matches.length) {
    return (
      <div className={styles.muted} data-part="matches">
        {t("wouldMatch")}: {tested.matches.slice(0, RUNS_SHOWN).map((m) => m.title || t("untitled")).join(" · ")}
      </div>
    );
  }
  return null;
}

export function AutomationCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const go = useGo();
  const { store, state } = useTime();
  const id = card.ids[0]!;
  const given = normaliseAutomation(recordIn(card.value, "automation"));
  const a: Automation | null = ownEntry(state.automations, id) ?? (given?.id === id ? given : null);
  const deleted = card.hint.deleted || card.tool === "automation_delete";

  useEffect(() => {
    if (!deleted && !state.automationsLoaded) void store.loadAutomations().catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  if (deleted || !a) {
    if (!deleted) return null;
    const name = typeof given?.name === "string" && given.name ? given.name : t("anAutomation");
    return <CardFrame card={card} icon={iconOf(null)} head={t("deletedAutomation", { name })} />;
  }
  const verb = VERBS[card.tool];
  const paused = a.state === "paused";
  const onCalendar = a.showOnCalendar === true;
  const set = (patch: Record<string, unknown>) => void store.patchAutomation(a, patch).catch(() => {});
  return (
    <CardFrame
      card={card}
      icon={iconOf(a)}
      head={verb ? t(verb) : String(a.name)}
      actions={
        <>
          <Button size="sm" variant="quiet" onClick={() => set({ showOnCalendar: !onCalendar })} aria-pressed={onCalendar} data-action="show-on-calendar">
            {onCalendar ? t("onCalendar") : t("showOnCalendar")}
          </Button>
          <Button size="sm" onClick={() => go(`/app/automations/${encodeURIComponent(a.id)}`)}>
            {t("edit")}
          </Button>
        </>
      }
    >
      <div className={styles.body}>
        <div className={styles.titleLine}>
          <span className={styles.title}>{verb ? String(a.name) : null}</span>
          {!finished(a) && <Toggle checked={!paused} label={paused ? t("resume") : t("pause")} onChange={(on) => set({ state: on ? "active" : "paused" })} />}
        </div>
        {typeof a.triggerText === "string" && a.triggerText && <div className={styles.muted}>{a.triggerText}</div>}
        {paused ? (
          <div className={styles.muted}>{t("isPaused")}</div>
        ) : failed(a) ? (
          <div className={styles.error}>{t("isError")}</div>
        ) : a.state === "done" ? (
          <div className={styles.muted}>{t("isDone")}</div>
        ) : (
          <Upcoming a={a} t={t} />
        )}
      </div>
    </CardFrame>
  );
}

export function AutomationsCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const go = useGo();
  const { state } = useTime();
  const list = listIn(card.value, "automations")
    .map(normaliseAutomation)
    .filter((a): a is NonNullable<typeof a> => a !== null)
    .map((a) => ownEntry(state.automations, a.id) ?? a);
  const total = list.length + moreOf(card.value);
  return (
    <CardFrame
      card={card}
      icon={iconOf(null)}
      head={t("automations")}
      actions={
        <Button size="sm" variant="quiet" onClick={() => go("/app/automations")}>
          {total > ROWS_MAX ? t("seeAll", { count: total }) : t("openAutomations")}
        </Button>
      }
    >
      <ul className={styles.rows}>
        {list.slice(0, ROWS_MAX).map((a) => (
          <li key={a.id}>
            <button type="button" className={styles.linkRow} onClick={() => go(`/app/automations/${encodeURIComponent(a.id)}`)}>
              <span className={styles.rowTitle}>{String(a.name)}</span>
              {a.state === "paused" && <span className={styles.tag}>{t("paused")}</span>}
            </button>
          </li>
        ))}
      </ul>
    </CardFrame>
  );
}
