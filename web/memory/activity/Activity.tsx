// /app/activity: what the assistant did in today's chats and what changed on the account, as one
// list grouped by day, with filters and a search once the list is long. The two halves load on
// their own and fail on their own. Nothing here polls: the page reads once, and again on request.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Link } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Chip } from "../../kit/Chip";
import { Page, PageHead, PageScroll } from "../../kit/page";
import { SearchField } from "../../kit/search-field";
import { EmptyState, ErrorNotice, Notice, SkeletonRows } from "../../kit/states";
import { cx } from "../../kit/cx";
import { chatTitle } from "../../conversation";
import { filtersFor, mergeLines, SEARCH_FROM, verbSummary, visibleItems, type Filter, type Item } from "./items";
import { groupByDay, readAuditLog, startOfDay, type AccountLine, type LogKey } from "./log";
import { loadWork, type AppUse, type ChatWork, type TodayWork } from "./work";
import styles from "./activity.module.css";

type Load<T> = { state: "loading" } | { state: "ready"; data: T } | { state: "error"; error: string };

/** One read, again on `retry`; only the newest read's answer counts. */
function useRead<T>(read: () => Promise<T>): [Load<T>, () => void] {
  const [load, setLoad] = useState<Load<T>>({ state: "loading" });
  const reads = useRef(0);
  const start = useCallback(() => {
    const mine = ++reads.current;
    read().then(
      (data) => mine === reads.current && setLoad({ state: "ready", data }),
      (err: unknown) => mine === reads.current && setLoad({ state: "error", error: errorMessage(err) }),
    );
  }, [read]);
  useEffect(() => {
    start();
    const counter = reads;
    // An answer arriving after the page closed is dropped.
    return () => void counter.current++;
  }, [start]);
  const retry = useCallback(() => {
    setLoad({ state: "loading" });
    start();
  }, [start]);
  return [load, retry];
}

const STEPS_SHOWN = 8;

export default function Activity() {
  const t = useTranslations("app.activity");
  const locale = useLocale();
  const { client } = useApp();
  // The day the page was opened: "today" does not move under an open page.
  const [now] = useState(() => Date.now());
  const readLog = useCallback(async () => readAuditLog(await client.audit(), now, 0, (key: LogKey, params) => t(`log.${key}`, params)), [client, now, t]);
  const readWork = useCallback(() => loadWork(client, now), [client, now]);
  const [log, retryLog] = useRead(readLog);
  const [work, retryWork] = useRead(readWork);
  const [filter, setFilter] = useState<Filter>("all");
  const [query, setQuery] = useState("");

  const items = useMemo(() => {
    const out: Item[] = [];
    if (work.state === "ready") {
      for (const chat of work.data.summary.chats) out.push({ kind: "chat", key: `chat:${chat.sessionId}`, at: chat.lastAt, chat, summary: chatSummary(chat, locale, t) });
      const m = work.data.memory;
      if (m && (m.learned > 0 || m.added > 0)) {
        const parts = [m.learned > 0 ? t("work.memorySub.learned", { count: m.learned }) : "", m.added > 0 ? t("work.memorySub.added", { count: m.added }) : ""].filter(Boolean);
        out.push({ kind: "memory", key: "memory", at: now, counts: m, text: `${t("work.memory")} ${parts.join(" ")}` });
      }
    }
    if (log.state === "ready") out.push(...mergeLines(log.data));
    return out.sort((a, b) => b.at - a.at);
  }, [work, log, now, locale, t]);

  const filters = filtersFor(items);
  const current = filters.includes(filter) ? filter : "all";
  const shown = visibleItems(items, current, query, locale);
  const days = groupByDay(shown);
  const loading = work.state === "loading" || log.state === "loading";

  return (
    <Page>
      <PageScroll>
        <section data-page="activity" aria-labelledby="activity-title" className={styles.page} data-activity-state={loading ? "loading" : "ready"}>
          <PageHead title={<span id="activity-title">{t("title")}</span>} lead={t("description")} />

          {log.state === "error" && <ErrorNotice text={log.error} onRetry={retryLog} className={styles.notice} />}
          {work.state === "error" && (
            <div data-work-error>
              <ErrorNotice text={t("work.unavailable")} onRetry={retryWork} className={styles.notice} />
            </div>
          )}
          {work.state === "ready" && <WorkNotes work={work.data} />}

          {filters.length > 2 && (
            <div className={styles.filters} role="group" aria-label={t("filters.label")} data-filters>
              {filters.map((f) => (
                <Chip key={f} selected={f === current} aria-pressed={f === current} onClick={() => setFilter(f)} data-filter={f}>
                  {f === "all" ? t("filters.all") : t(`areas.${f}`)}
                </Chip>
              ))}
            </div>
          )}
          {(items.length >= SEARCH_FROM || query !== "") && (
            <SearchField value={query} onChange={setQuery} label={t("search")} placeholder={t("search")} clearLabel={t("clearSearch")} className={styles.search} data-activity-search />
          )}

          {loading && items.length === 0 ? (
            <SkeletonRows count={4} />
          ) : items.length === 0 && log.state !== "error" && work.state !== "error" ? (
            <EmptyState title={t("empty.title")}>{t("empty.body")}</EmptyState>
          ) : shown.length === 0 && query.trim() !== "" ? (
            <p className={styles.muted} data-no-match>
              {t("noMatch", { q: query.trim() })}
            </p>
          ) : (
            days.map(({ day, lines }) => (
              <section key={day} className={styles.day} data-day={dayName(day, now, locale, t)}>
                <h2 className={styles.dayTitle}>{dayName(day, now, locale, t)}</h2>
                <ul className={styles.list}>
                  {lines.map((item) => (
                    <li key={item.key} className={styles.item}>
                      {item.kind === "chat" ? (
                        <ChatRow item={item} locale={locale} />
                      ) : item.kind === "memory" ? (
                        <MemoryRow item={item} locale={locale} />
                      ) : (
                        <LineRow item={item} locale={locale} />
                      )}
                    </li>
                  ))}
                </ul>
              </section>
            ))
          )}

          {work.state === "ready" && !work.data.summary.empty && (current === "all" || current === "work") && <Used work={work.data} />}

          <p className={styles.footer}>
            {t("scope")} <Link href="/app/payments">{t("payments")}</Link>
          </p>
        </section>
      </PageScroll>
    </Page>
  );
}

type T = ReturnType<typeof useTranslations>;

function chatSummary(chat: ChatWork, locale: string, t: T): string {
  const { shown, more } = verbSummary(
    chat.steps.map((s) => s.verb),
    locale,
  );
  const parts = [shown && more > 0 ? `${shown} ${t("work.more", { count: more })}` : shown, chat.calls > 0 ? t("work.steps", { count: chat.calls }) : t("work.noSteps")];
  return parts.filter(Boolean).join(" · ");
}

function dayName(day: number, now: number, locale: string, t: T): string {
  const today = startOfDay(now);
  if (day === today) return t("days.today");
  const yesterday = new Date(today);
  yesterday.setDate(yesterday.getDate() - 1);
  if (day === yesterday.getTime()) return t("days.yesterday");
  return new Intl.DateTimeFormat(locale, { weekday: "long", day: "numeric", month: "long", year: "numeric" }).format(day);
}

const timeText = (at: number, locale: string) => new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" }).format(at);

function WorkNotes({ work }: { work: TodayWork }) {
  const t = useTranslations("app.activity");
  if (work.failed === 0 && work.more === 0) return null;
  return (
    <Notice tone="info" className={styles.notice}>
      {[work.failed > 0 ? t("work.partial", { count: work.failed }) : "", work.more > 0 ? t("work.moreChats", { count: work.more }) : ""].filter(Boolean).join(" ")}
    </Notice>
  );
}

function ChatRow({ item, locale }: { item: Extract<Item, { kind: "chat" }>; locale: string }) {
  const t = useTranslations("app.activity");
  const [open, setOpen] = useState(false);
  const { chat } = item;
  const title = chat.title ? chatTitle({ title: chat.title }) : t("work.untitled");
  const id = `chat-steps-${chat.sessionId}`;
  return (
    <div className={styles.row} data-chat={chat.sessionId}>
      <button type="button" className={styles.rowButton} aria-expanded={open} aria-controls={id} onClick={() => setOpen(!open)}>
        <span className={styles.rowMain}>
          <span className={styles.rowTitle}>{title}</span>
          <span className={styles.rowSub} data-summary>
            {item.summary}
          </span>
        </span>
        <time className={styles.time} dateTime={new Date(item.at).toISOString()}>
          {timeText(item.at, locale)}
        </time>
      </button>
      {open && (
        <div id={id} className={styles.steps}>
          {chat.steps.length > 0 && (
            <ol className={styles.stepList}>
              {chat.steps.slice(0, STEPS_SHOWN).map((s, i) => (
                <li key={i} data-step={i} className={cx(s.failed && styles.failed)}>
                  {[s.verb, s.target, s.failed ? t("work.failed") : ""].filter(Boolean).join(" · ")}
                </li>
              ))}
            </ol>
          )}
          <Link href={`/app?s=${encodeURIComponent(chat.sessionId)}`} className={styles.link} data-open-chat>
            {t("openChat")}
          </Link>
        </div>
      )}
    </div>
  );
}

function MemoryRow({ item, locale }: { item: Extract<Item, { kind: "memory" }>; locale: string }) {
  const t = useTranslations("app.activity");
  const { learned, added } = item.counts;
  return (
    <div className={cx(styles.row, styles.static)} data-memory-today>
      <span className={styles.rowMain}>
        <Link href="/app/memory" className={styles.rowTitle}>
          {t("work.memory")}
        </Link>
        <span className={styles.rowSub}>
          {[learned > 0 ? t("work.memorySub.learned", { count: learned }) : "", added > 0 ? t("work.memorySub.added", { count: added }) : ""].filter(Boolean).join(" · ")}
        </span>
      </span>
      <time className={styles.time} dateTime={new Date(item.at).toISOString()}>
        {timeText(item.at, locale)}
      </time>
    </div>
  );
}

function LineRow({ item, locale }: { item: Extract<Item, { kind: "line" }>; locale: string }) {
  const t = useTranslations("app.activity");
  const line: AccountLine = item.line;
  return (
    <div className={cx(styles.row, styles.static)} data-line={line.area} data-line-text={line.text}>
      <span className={styles.rowMain}>
        <span className={styles.rowTitle}>
          {line.text}
          {item.count > 1 && (
            <span className={styles.badge} data-count={item.count}>
              {t("count", { count: item.count })}
            </span>
          )}
          {line.flag && <span className={cx(styles.badge, line.flag === "new" && styles.warn)} data-flag={line.flag}>{t(`flag.${line.flag}`)}</span>}
        </span>
        {(line.sub.length > 0 || line.byQuarn) && <span className={styles.rowSub}>{[...line.sub, line.byQuarn ? t("byQuarn") : ""].filter(Boolean).join(" · ")}</span>}
        {line.checkDevices && (
          <Link href="/app/devices" className={styles.link} data-not-you>
            {t("notYou")}
          </Link>
        )}
      </span>
      <time className={styles.time} dateTime={new Date(item.at).toISOString()} title={item.times.length > 1 ? item.times.map((at) => timeText(at, locale)).join(", ") : undefined}>
        {timeText(item.at, locale)}
      </time>
    </div>
  );
}

function Used({ work }: { work: TodayWork }) {
  const t = useTranslations("app.activity");
  const { apps, filesRead, filesChanged } = work.summary;
  const label = (a: AppUse) => (a.labelKey ? t(`used.${a.labelKey}`) : a.label);
  return (
    <section className={styles.used} aria-labelledby="activity-used" data-used>
      <h2 id="activity-used" className={styles.dayTitle}>
        {t("used.title")}
      </h2>
      <ul className={styles.list}>
        {apps.map((a) => (
          <li key={a.id} className={styles.item}>
            <div className={cx(styles.row, styles.static)} data-app={a.id}>
              <span className={styles.rowMain}>
                <span className={styles.rowTitle}>{label(a)}</span>
                <span className={styles.rowSub}>{[...(a.opened ?? []).map((host) => t("used.opened", { host })), ...a.verbs].slice(0, 4).join(" · ")}</span>
              </span>
              <span className={styles.time}>{t("used.times", { count: a.count })}</span>
              {a.connectionId && (
                <Link href="/app/connections" className={styles.link}>
                  {t("used.manage")}
                </Link>
              )}
            </div>
          </li>
        ))}
        {filesRead.map((f) => (
          <li key={`r:${f.name}`} className={styles.item}>
            <div className={cx(styles.row, styles.static)} data-file-read={f.name}>
              <span className={styles.rowMain}>
                <span className={styles.rowTitle}>{f.name}</span>
                <span className={styles.rowSub}>{t("used.fileRead", { count: f.chats.length })}</span>
              </span>
            </div>
          </li>
        ))}
        {filesChanged.map((f) => (
          <li key={`w:${f.name}`} className={styles.item}>
            <div className={cx(styles.row, styles.static)} data-file-changed={f.name}>
              <span className={styles.rowMain}>
                <span className={styles.rowTitle}>{f.name}</span>
                <span className={styles.rowSub}>{t("used.fileChanged", { count: f.chats.length })}</span>
              </span>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
