// A study plan over the chat: the countdown and progress, sessions by day to tick off and start,
// the exam date, and re-planning with the agent; and its calendar page, which sends the open
// sessions to a connected calendar or downloads them as an .ics file.

import { useEffect, useId, useState, useSyncExternalStore } from "react";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { ToolGlyph } from "../../kit/icons";
import type { EduApi, Plan, PlanItem } from "../edu-api";
import { buttonClass, downloadText, LearnPage, LearnPageHeader, useToolName } from "../kit/page";
import { LearnEmpty, LearnProgress, LoadState, ToolTile } from "../kit/parts";
import { daysUntil, useExamCountdown } from "../kit/time";
import { ChatLink } from "../study/chat-link";
import { eduTargetPath, studyChatPath, studyPath } from "../study/targets";
import { isToolKey, type ToolKey } from "../study/tools";
import { useEduApi, useEduData } from "../use-edu";
import { examAtFromDate, groupPlanItems, planToIcs, PlanToggles } from "./logic";
import styles from "./PlanPage.module.css";

function usePlan(id: string, setTitle: (t: string | null) => void) {
  const api = useEduApi();
  const loaded = useEduData(api ? "plan:" + id : null, () => api!.plan(id));
  const title = loaded.data?.title ?? null;
  useEffect(() => setTitle(title), [title, setTitle]);
  return { api, loaded };
}

export function PlanPage({ id, setTitle }: { id: string; setTitle: (t: string | null) => void }) {
  const { api, loaded } = usePlan(id, setTitle);
  if (!loaded.data || !api) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={5} />;
  return <PlanView key={loaded.data.id} api={api} plan={loaded.data} onPlan={loaded.setData} />;
}

const activityTool = (activity: string | undefined): ToolKey => (activity === "tutor" || !activity || !isToolKey(activity) ? "tutor" : activity);

/** Where an item's Start goes: its own study reference, else by what it is. */
function startPath(item: PlanItem, plan: Plan, t: (key: string, p?: Record<string, string>) => string): string {
  const own = item.ref ? eduTargetPath(item.ref) : null;
  if (own) return own;
  const set = plan.setId ?? undefined;
  switch (item.activity) {
    case "cards":
      return set ? studyPath({ kind: "set", id: set, sub: "review" }) : studyPath("review");
    case "quiz":
      return set ? studyPath({ kind: "set", id: set, sub: "quizzes" }) : studyChatPath({ q: t("prompt.quiz", { title: item.title }) });
    case "test":
      return set ? studyPath({ kind: "set", id: set, sub: "tests" }) : studyChatPath({ q: t("prompt.test", { title: item.title }) });
    case "notes":
      return set ? studyPath({ kind: "set", id: set, sub: "notes" }) : studyChatPath({ q: t("prompt.notes", { title: item.title }) });
    default:
      return studyChatPath({ q: item.title, set, mode: "explain" });
  }
}

function PlanView({ api, plan, onPlan }: { api: EduApi; plan: Plan; onPlan: (p: Plan) => void }) {
  const t = useTranslations("app.learn.plan");
  const app = useApp();
  const locale = useLocale();
  const countdown = useExamCountdown();
  const toolName = useToolName();
  // One set of toggles for the plan shown (the view is keyed by the plan's id).
  const [toggles] = useState(() => new PlanToggles(api, plan.id, plan.items));
  useEffect(() => {
    toggles.tell({ error: (m) => app.toast(m, "error"), saved: (saved) => onPlan({ ...plan, items: saved }) });
  });
  const items = useSyncExternalStore(toggles.subscribe, toggles.items);
  // The page's copy follows the service's answers; toggles in flight stay on top of it.
  useEffect(() => {
    toggles.reset(plan.items);
  }, [toggles, plan.items]);

  const done = items.filter((i) => i.done).length;
  const minutesLeft = items.filter((i) => !i.done).reduce((n, i) => n + (i.minutes ?? 0), 0);
  const subtitle = [countdown(daysUntil(plan.examAt)), t("doneOf", { done, total: items.length }), t("minutesLeft", { minutes: minutesLeft })].filter(Boolean).join(" · ");
  const [now] = useState(() => Date.now());
  const dayTitle = (day: string | null) => {
    if (day === null) return t("anyTime");
    const [y, m, d] = day.split("-").map(Number);
    const date = new Date(y!, m! - 1, d!);
    const long = date.toLocaleDateString(locale, { weekday: "long", month: "long", day: "numeric" });
    const away = daysUntil(date, now);
    return away === 0 ? t("today", { date: long }) : away === 1 ? t("tomorrow", { date: long }) : long;
  };
  const time = (at: string | null | undefined) => (at ? new Date(at).toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" }) : null);

  return (
    <LearnPage width="wide">
      <LearnPageHeader
        title={plan.title}
        subtitle={subtitle}
        actions={
          <ChatLink className={buttonClass("secondary")} href={studyPath({ kind: "plan", id: plan.id, sub: "calendar" })} data-testid="plan-calendar">
            <ToolGlyph name="calendar" size={16} />
            {t("addToCalendar")}
          </ChatLink>
        }
      />
      <LearnProgress value={items.length ? done / items.length : 0} label={t("progress")} />
      <div className={styles.layout}>
        <div className={styles.timeline} data-testid="plan-timeline">
          {items.length === 0 && <LearnEmpty compact tool="plan" title={t("empty")} />}
          {groupPlanItems(items).map((group) => (
            <section key={group.day ?? "any"} className={styles.day} data-day={group.day ?? "any"}>
              <h3 className={styles.dayTitle}>{dayTitle(group.day)}</h3>
              <ul className={styles.items}>
                {group.items.map((item) => {
                  const tool = activityTool(item.activity);
                  return (
                    <li key={item.id} className={styles.item} data-plan-item={item.id} data-done={item.done || undefined}>
                      <input
                        type="checkbox"
                        className={styles.check}
                        checked={!!item.done}
                        aria-label={item.done ? t("markNotDone", { title: item.title }) : t("markDone", { title: item.title })}
                        onChange={(e) => void toggles.toggle(item.id, e.target.checked)}
                      />
                      <ToolTile tool={tool} size="sm" />
                      <span className={styles.itemText}>
                        <span className={styles.itemTitle}>{item.title}</span>
                        <span className={styles.itemMeta}>{[tool === "tutor" ? t("withQuarn") : toolName(tool), t("minutes", { count: item.minutes ?? 0 }), time(item.at)].filter(Boolean).join(" · ")}</span>
                      </span>
                      {!item.done && (
                        <ChatLink className={buttonClass("secondary", "sm")} href={startPath(item, plan, t)} data-testid="plan-start">
                          {t("start")}
                        </ChatLink>
                      )}
                    </li>
                  );
                })}
              </ul>
            </section>
          ))}
        </div>
        <aside className={styles.side}>
          <ExamDate api={api} plan={plan} onPlan={onPlan} />
          <section className={styles.panel}>
            <h3 className={styles.panelTitle}>{t("behind")}</h3>
            <ChatLink className={buttonClass("secondary")} href={studyChatPath({ q: t("replanPrompt", { title: plan.title }), set: plan.setId ?? undefined })} data-testid="plan-replan">
              <ToolGlyph name="sparkle" size={16} />
              {t("replan")}
            </ChatLink>
          </section>
        </aside>
      </div>
    </LearnPage>
  );
}

const dateValue = (iso: string | null | undefined) => {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

function ExamDate({ api, plan, onPlan }: { api: EduApi; plan: Plan; onPlan: (p: Plan) => void }) {
  const t = useTranslations("app.learn.plan");
  const app = useApp();
  const locale = useLocale();
  const field = useId();
  const [saving, setSaving] = useState(false);
  const long = plan.examAt && !Number.isNaN(Date.parse(plan.examAt)) ? new Date(plan.examAt).toLocaleDateString(locale, { weekday: "long", year: "numeric", month: "long", day: "numeric" }) : t("notSet");
  const save = async (value: string) => {
    setSaving(true);
    try {
      const saved = await api.updatePlan(plan.id, { examAt: examAtFromDate(value) });
      onPlan({ ...plan, ...saved });
    } catch (err) {
      app.toast(errorMessage(err), "error");
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className={styles.panel}>
      <h3 className={styles.panelTitle}>{t("examDate")}</h3>
      <p className={styles.examLong} data-testid="plan-exam">
        {long}
      </p>
      <label htmlFor={field} className={styles.itemMeta}>
        {t("examField")}
      </label>
      <input id={field} type="date" className={styles.date} defaultValue={dateValue(plan.examAt)} key={plan.examAt ?? ""} disabled={saving} onChange={(e) => void save(e.target.value)} data-testid="plan-exam-field" />
    </section>
  );
}

// ---- the calendar page ----

/** A title as a file name: characters a file system may refuse become "_". */
const fileName = (title: string) => (title.replace(/[^\p{L}\p{N}_ .-]/gu, "_").trim() || "plan") + ".ics";

export function PlanCalendarPage({ id, setTitle }: { id: string; setTitle: (t: string | null) => void }) {
  const { api, loaded } = usePlan(id, setTitle);
  if (!loaded.data || !api) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={4} />;
  return <CalendarView api={api} plan={loaded.data} />;
}

type Outcome = { ok: boolean; text: string } | null;

function CalendarView({ api, plan }: { api: EduApi; plan: Plan }) {
  const t = useTranslations("app.learn.plan.calendar");
  const locale = useLocale();
  const [busy, setBusy] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const open = plan.items.filter((i) => !i.done && i.at && !Number.isNaN(Date.parse(i.at))).sort((a, b) => Date.parse(a.at!) - Date.parse(b.at!));
  const send = async (provider: "google" | "outlook") => {
    setBusy(provider);
    setOutcome(null);
    try {
      const answer = await api.planToCalendar(plan.id, provider);
      setOutcome({ ok: true, text: answer?.message || t("added", { count: answer?.events ?? 0 }) });
    } catch (err) {
      setOutcome({ ok: false, text: errorMessage(err) });
    } finally {
      setBusy(null);
    }
  };
  // Released after 30 s: a slow save dialog may still be reading the file.
  const download = () => downloadText(fileName(plan.title), planToIcs(plan), "text/calendar", 30_000);
  const mentionsConnecting = outcome !== null && /connect/i.test(outcome.text);
  return (
    <LearnPage>
      <ChatLink className={styles.back} href={studyPath("plan:" + plan.id)} data-testid="calendar-back">
        <ToolGlyph name="back" size={16} />
        {t("back")}
      </ChatLink>
      <LearnPageHeader title={plan.title} subtitle={t("subtitle", { count: open.length })} />
      <ul className={styles.items} data-testid="calendar-items">
        {open.map((item) => (
          <li key={item.id} className={styles.item}>
            <ToolTile tool={activityTool(item.activity)} size="sm" />
            <span className={styles.itemText}>
              <span className={styles.itemTitle}>{item.title}</span>
              <span className={styles.itemMeta}>{new Date(item.at!).toLocaleString(locale, { weekday: "short", month: "short", day: "numeric", hour: "numeric", minute: "2-digit" })}</span>
            </span>
          </li>
        ))}
      </ul>
      <div className={styles.providers}>
        {(["google", "outlook"] as const).map((p) => (
          <button key={p} type="button" className={styles.provider} disabled={busy !== null} onClick={() => void send(p)} data-provider={p}>
            <ToolGlyph name="calendar" size={20} />
            <span className={styles.itemTitle}>{t(`${p}.title`)}</span>
            <span className={styles.itemMeta}>{t(`${p}.hint`)}</span>
          </button>
        ))}
      </div>
      {outcome && (
        <p className={outcome.ok && !mentionsConnecting ? styles.ok : styles.problem} role={outcome.ok ? "status" : "alert"} data-testid="calendar-outcome">
          {outcome.text}
          {mentionsConnecting && (
            <>
              {" "}
              <Link href="/app/connections" data-testid="calendar-connections">
                {t("connections")}
              </Link>
            </>
          )}
        </p>
      )}
      <button type="button" className={buttonClass("ghost")} onClick={download} data-testid="calendar-ics">
        <ToolGlyph name="download" size={16} />
        {t("ics")}
      </button>
    </LearnPage>
  );
}
