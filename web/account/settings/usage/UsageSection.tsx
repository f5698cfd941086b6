// Settings › Usage ("#costs"): what the agent cost over a range, for the user or, with
// "usage.read", for the organisation and one member: key figures, the cost per day, the kinds of
// work and intelligence levels, the top chats and automations, the lines and their CSV export.

import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { errorMessage } from "../../../core/client/errors";
import { relativeTime } from "../../../core/format";
import { useLocale, useTranslations } from "../../../core/i18n/provider";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { saveBlob } from "../../../kit/files";
import { Group, PageSection } from "../../../kit/page";
import { Segmented } from "../../../kit/controls";
import { ErrorNotice, Skeleton } from "../../../kit/states";
import { CollapsibleSection } from "../../../kit/collapsible";
import { loadCurrentOrg, useCurrentOrg } from "../../../work";
import badge from "../../../kit/badge.module.css";
import {
  BASELINE, CHART_H, CHART_W, MID_LINE, USAGE_RANGES, barPath, chartBars, collectLines, costChange, dayText, formatCost, formatCount, itemLabel,
  parseLines, parseSummary, PAGE_LINES, scaleTop, usageCsv, usageFileName, usageTotals, type CsvWords, type ItemWords, type LinePage, type Share, type TopItem, type UsageLine,
  type UsageRange, type UsageSummary,
} from "./logic";
import styles from "./usage.module.css";

type Scope = "me" | "org";
interface Member {
  userId: string;
  name: string;
}

const timeZone = (): string => {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
};

export function UsageSection() {
  const t = useTranslations("app.usage");
  const locale = useLocale();
  const app = useApp();
  const org = useCurrentOrg();
  const uid = typeof app.user?.id === "string" ? app.user.id : null;
  useEffect(() => {
    if (uid) void loadCurrentOrg(app.client, uid);
  }, [app.client, uid]);
  const canOrg = Boolean(org.cur?.permissions.includes("usage.read"));

  const [range, setRange] = useState<UsageRange>("period");
  const [scope, setScope] = useState<Scope>("me");
  const [member, setMember] = useState<Member | null>(null);
  const [summary, setSummary] = useState<UsageSummary | null>(null);
  // The request whose answer (or failure) is shown; busy while a newer one runs.
  const [settled, setSettled] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [exporting, setExporting] = useState(false);
  const rangeId = useId();
  const shownScope: Scope = canOrg ? scope : "me";
  const requestKey = `${range}|${shownScope}|${member?.userId ?? ""}|${attempt}`;
  const busy = settled !== requestKey;

  // Only the newest request settles what is shown; the data shown stays while it runs.
  useEffect(() => {
    let live = true;
    const q = { range, tz: timeZone() };
    const ask = shownScope === "me" ? app.client.usageSummary(q) : member ? app.client.orgMemberUsage(member.userId, q) : app.client.orgUsageSummary(q);
    ask.then(
      (answer) => {
        if (!live) return;
        setSummary(parseSummary(answer));
        setError(null);
        setSettled(requestKey);
      },
      (err: unknown) => {
        if (!live) return;
        setError(errorMessage(err));
        setSettled(requestKey);
      },
    );
    return () => {
      live = false;
    };
  }, [app.client, range, shownScope, member, requestKey]);

  const people = useMemo(() => new Map((summary?.members ?? []).map((m) => [m.userId, m.name || m.email || m.userId])), [summary]);
  const fetchPage = useCallback(
    async (cursor: string | null, limit: number): Promise<LinePage> => {
      const q = { range, tz: timeZone(), cursor, limit };
      const answer = shownScope === "me" ? await app.client.usageItems(q) : await app.client.orgUsageItems({ ...q, member: member?.userId ?? null });
      return parseLines(answer);
    },
    [app.client, range, shownScope, member],
  );

  const items: ItemWords = { helpersIn: (title) => t("helpersIn", { title }), helpers: t("helpers"), untitledChat: t("untitledChat"), automation: t("automation") };
  const category = (key: string) => (t.has(`categories.${key}`) ? t(`categories.${key}`) : key);
  const tier = (key: string) => (t.has(`tiers.${key}`) ? t(`tiers.${key}`) : key);

  const exportCsv = async () => {
    if (exporting) return;
    setExporting(true);
    try {
      const { lines, currency, capped } = await collectLines(fetchPage);
      const words: CsvWords = {
        ...items,
        head: {
          date: t("columns.date"), person: t("columns.person"), kind: t("columns.kind"), item: t("columns.item"), model: t("columns.model"), requests: t("columns.requests"),
          input: t("columns.input"), output: t("columns.output"), cacheRead: t("columns.cacheRead"), cacheWrite: t("columns.cacheWrite"), images: t("columns.images"), cost: t("columns.cost"),
        },
        category,
        tier,
        person: (id) => people.get(id) ?? (member?.userId === id ? member.name : id),
      };
      const text = usageCsv(lines, currency, shownScope === "org", words);
      await saveBlob(usageFileName(range, { organisation: shownScope === "org", member: member?.name ?? null }), new Blob([text], { type: "text/csv;charset=utf-8" }));
      if (capped) app.toast(t("exportedCapped", { n: lines.length }), "info");
      else app.toast(t("exported"), "success");
    } catch (err) {
      app.toast(t("exportFailed", { error: errorMessage(err) }), "error");
    } finally {
      setExporting(false);
    }
  };

  const money = (n: number) => formatCost(n, summary?.currency ?? "CAD", locale);
  const pickScope = (next: Scope) => {
    setScope(next);
    setMember(null);
  };

  return (
    <div id="costs" className={styles.usage} aria-busy={busy} data-usage={busy ? "busy" : "ready"}>
      <PageSection title={t("title")} description={t("lead")}>
        <div className={styles.toolbar}>
          {canOrg && (
            <Segmented value={shownScope} label={t("whose")} options={[{ value: "me", label: t("me") }, { value: "org", label: t("organization") }]} onChange={pickScope} />
          )}
          <div className={styles.controls}>
            <label htmlFor={rangeId}>
              <span className={styles.visuallyHidden}>{t("range")}</span>
              <select id={rangeId} className={styles.select} value={range} onChange={(e) => setRange(e.target.value as UsageRange)} data-usage-range>
                {USAGE_RANGES.map((r) => (
                  <option key={r} value={r}>{t(`ranges.${r}`)}</option>
                ))}
              </select>
            </label>
            <Button size="sm" onClick={() => void exportCsv()} disabled={exporting || !summary} data-usage-export>
              {exporting ? t("exporting") : t("export")}
            </Button>
          </div>
        </div>
        {member && (
          <div className={styles.memberHead} data-usage-member={member.userId}>
            <button type="button" className={styles.backLink} onClick={() => setMember(null)} data-usage-everyone>
              ‹ {t("everyone")}
            </button>
            <h3 className={styles.memberTitle}>{t("usageOf", { name: member.name })}</h3>
          </div>
        )}
        {error && (
          <div className={styles.error} data-usage-error>
            <ErrorNotice text={`${t("loadFailed")} ${error}`} onRetry={() => setAttempt((n) => n + 1)} />
          </div>
        )}
        {!summary && !error && <Skeleton className={styles.skeleton} />}
        {summary && (
          <div className={styles.body} data-busy={busy}>
            <Figures summary={summary} money={money} />
            <DayChart summary={summary} money={money} rangeKey={range} />
            {shownScope === "org" && !member && summary.members && (
              <MemberList summary={summary} money={money} onOpen={(m) => setMember({ userId: m.userId, name: m.name || m.email || m.userId })} />
            )}
            <div className={styles.pair}>
              <ShareList title={t("byCategory")} rows={summary.byCategory} label={category} money={money} unmetered={summary.unmetered} kind="category" />
              <ShareList title={t("byTier")} rows={summary.byTier} label={tier} money={money} unmetered={[]} kind="tier" />
            </div>
            <div className={styles.pair}>
              <TopList title={t("topChats")} rows={summary.top.chats} fallback={t("untitledChat")} money={money} kind="chats" />
              <TopList title={t("topAutomations")} rows={summary.top.automations} fallback={t("automation")} money={money} kind="automations" />
            </div>
            <Details
              key={`${range}|${shownScope}|${member?.userId ?? ""}`}
              summary={summary}
              fetchPage={fetchPage}
              withPerson={shownScope === "org" && !member}
              person={(id) => people.get(id) ?? id}
              items={items}
              category={category}
              tier={tier}
              money={money}
            />
            <Footer summary={summary} />
          </div>
        )}
      </PageSection>
    </div>
  );
}

function Figures({ summary, money }: { summary: UsageSummary; money: (n: number) => string }) {
  const t = useTranslations("app.usage");
  const locale = useLocale();
  const change = costChange(summary.totals.cost, summary.previous.cost);
  const changeText = change.kind === "up" || change.kind === "down" ? t(`change.${change.kind}`, { pct: change.pct }) : t(`change.${change.kind}`);
  const figure = (key: string, value: string, hint?: string) => (
    <div className={styles.figure} data-figure={key}>
      <span className={styles.figureLabel}>{t(`figures.${key}`)}</span>
      <span className={styles.figureValue}>{value}</span>
      {hint && <span className={styles.figureHint} data-figure-change={change.kind}>{hint}</span>}
    </div>
  );
  return (
    <div className={styles.figures}>
      {figure("totalCost", money(summary.totals.cost), changeText)}
      {figure("requests", formatCount(summary.totals.requests, locale))}
      {figure("tokens", formatCount(usageTotals(summary.totals).all, locale))}
      {figure("images", formatCount(summary.totals.units, locale))}
    </div>
  );
}

function DayChart({ summary, money, rangeKey }: { summary: UsageSummary; money: (n: number) => string; rangeKey: UsageRange }) {
  const t = useTranslations("app.usage");
  const locale = useLocale();
  const daily = summary.daily;
  const max = daily.reduce((m, d) => Math.max(m, d.cost), 0);
  const top = scaleTop(max);
  const bars = chartBars(daily, top);
  const [hover, setHover] = useState<number | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const empty = daily.every((d) => d.cost === 0 && d.requests === 0);

  // The day under a pointer (mouse, pen or touch), from where it is across the stretched chart.
  const dayAt = (clientX: number): number | null => {
    const box = svg.current?.getBoundingClientRect();
    if (!box || !box.width || !bars.length) return null;
    const x = ((clientX - box.left) / box.width) * CHART_W;
    const i = bars.findIndex((b, k) => x < (bars[k + 1]?.slotX ?? Infinity) && x >= b.slotX - 1);
    return i < 0 ? null : i;
  };
  const onKey = (e: KeyboardEvent<SVGSVGElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const step = e.key === "ArrowLeft" ? -1 : 1;
    setHover((h) => Math.min(daily.length - 1, Math.max(0, (h ?? (step > 0 ? -1 : daily.length)) + step)));
  };

  const day = hover !== null ? daily[hover] : undefined;
  const caption = day
    ? t("chart.day", { date: dayText(day.date, locale), cost: money(day.cost), requests: formatCount(day.requests, locale) })
    : max > 0
      ? t("chart.highest", { cost: money(max) })
      : "";
  const first = daily[0]?.date;
  const last = daily.at(-1)?.date;

  return (
    <Group>
      <div className={styles.chart} data-usage-chart>
        <div className={styles.chartHead}>
          <h3 className={styles.blockTitle}>{t("chart.title")}</h3>
          <span className={styles.muted} data-chart-top>{money(top)}</span>
        </div>
        {empty ? (
          <p className={styles.muted} data-chart-empty>{t("chart.empty")}</p>
        ) : (
          <>
            <svg
              ref={svg}
              className={styles.svg}
              viewBox={`0 0 ${CHART_W} ${CHART_H}`}
              preserveAspectRatio="none"
              role="img"
              aria-label={caption || t("chart.title")}
              tabIndex={0}
              onKeyDown={onKey}
              onPointerMove={(e) => setHover(dayAt(e.clientX))}
              onPointerDown={(e) => setHover(dayAt(e.clientX))}
              onPointerLeave={(e) => e.pointerType === "mouse" && setHover(null)}
              onBlur={() => setHover(null)}
              data-chart-days={daily.length}
            >
              <line x1={0} x2={CHART_W} y1={MID_LINE} y2={MID_LINE} className={styles.midLine} />
              <line x1={0} x2={CHART_W} y1={BASELINE} y2={BASELINE} className={styles.baseLine} />
              {bars.map((b) =>
                b.height === null ? null : <path key={b.index} d={barPath(b)} className={styles.bar} data-active={hover === b.index} data-bar={daily[b.index]!.date} />,
              )}
            </svg>
            <div className={styles.axis}>
              <span>{first ? dayText(first, locale) : ""}</span>
              <span>{rangeKey === "last_month" ? (last ? dayText(last, locale) : "") : t("chart.today")}</span>
            </div>
            <p className={styles.caption} aria-live="polite" data-chart-caption>{caption}</p>
          </>
        )}
      </div>
    </Group>
  );
}

function ShareList({ title, rows, label, money, unmetered, kind }: { title: string; rows: Share[]; label: (key: string) => string; money: (n: number) => string; unmetered: string[]; kind: string }) {
  const t = useTranslations("app.usage");
  const largest = rows.reduce((m, r) => Math.max(m, r.cost), 0);
  const unmeteredKinds = new Set(unmetered);
  return (
    <Group>
      <div className={styles.block} data-share-list={kind}>
        <h3 className={styles.blockTitle}>{title}</h3>
        {rows.length === 0 ? (
          <p className={styles.muted}>{t("nothingUsed")}</p>
        ) : (
          <ul className={styles.list}>
            {rows.map((r) => (
              <li key={r.key} className={styles.shareRow} data-share={r.key}>
                <span className={styles.shareLabel}>{label(r.key)}</span>
                <span className={styles.shareValue}>
                  {unmeteredKinds.has(r.key) && r.cost === 0 ? <span className={styles.muted}>{t("notMetered")}</span> : money(r.cost)}
                  {r.share > 0 && <span className={styles.muted}> · {Math.round(r.share * 100)}%</span>}
                </span>
                <span className={styles.track} aria-hidden="true">
                  <span className={styles.fill} style={{ width: `${largest > 0 ? (r.cost / largest) * 100 : 0}%` }} />
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Group>
  );
}

function MemberList({ summary, money, onOpen }: { summary: UsageSummary; money: (n: number) => string; onOpen: (m: NonNullable<UsageSummary["members"]>[number]) => void }) {
  const t = useTranslations("app.usage");
  const members = [...(summary.members ?? [])].sort((a, b) => b.cost - a.cost);
  const largest = members[0]?.cost ?? 0;
  return (
    <Group>
      <div className={styles.block} data-usage-people>
        <h3 className={styles.blockTitle}>{t("people")}</h3>
        <ul className={styles.list}>
          {members.map((m) => (
            <li key={m.userId}>
              <button type="button" className={styles.memberRow} onClick={() => onOpen(m)} data-usage-person={m.userId}>
                <span className={styles.shareLabel}>
                  {m.name || m.email || m.userId}
                  {m.kind === "teammate" && <span className={`${badge.badge} ${badge.accent} ${styles.badge}`}>{t("teammate")}</span>}
                </span>
                <span className={styles.shareValue}>
                  {money(m.cost)} <span className={styles.muted}>· {t("shareOfTotal", { pct: Math.round(m.share * 100) })}</span>
                </span>
                <span className={styles.track} aria-hidden="true">
                  <span className={styles.fill} style={{ width: `${largest > 0 ? (m.cost / largest) * 100 : 0}%` }} />
                </span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </Group>
  );
}

function TopList({ title, rows, fallback, money, kind }: { title: string; rows: TopItem[]; fallback: string; money: (n: number) => string; kind: string }) {
  const t = useTranslations("app.usage");
  const locale = useLocale();
  return (
    <Group>
      <div className={styles.block} data-top={kind}>
        <h3 className={styles.blockTitle}>{title}</h3>
        {rows.length === 0 ? (
          <p className={styles.muted}>{t("nothingYet")}</p>
        ) : (
          <ul className={styles.list}>
            {rows.map((r) => (
              <li key={r.id || r.title} className={styles.topRow}>
                <span className={styles.topTitle}>{r.title.trim() || fallback}</span>
                <span className={styles.muted}>{t("requestsCount", { n: formatCount(r.requests, locale) })}</span>
                <span className={styles.topCost}>{money(r.cost)}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Group>
  );
}

interface DetailsProps {
  summary: UsageSummary;
  fetchPage: (cursor: string | null, limit: number) => Promise<LinePage>;
  withPerson: boolean;
  person: (id: string) => string;
  items: ItemWords;
  category: (k: string) => string;
  tier: (k: string) => string;
  money: (n: number) => string;
}

/** The lines, 100 at a time by cursor; a new summary starts it afresh. */
function Details(props: DetailsProps) {
  const { summary } = props;
  const [shownFor, setShownFor] = useState(summary);
  const [generation, setGeneration] = useState(0);
  if (shownFor !== summary) {
    setShownFor(summary);
    setGeneration((g) => g + 1);
  }
  return <DetailsFold key={generation} {...props} />;
}

function DetailsFold({ fetchPage, withPerson, person, items, category, tier, money }: DetailsProps) {
  const t = useTranslations("app.usage");
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  const [lines, setLines] = useState<UsageLine[] | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = async (from: string | null) => {
    setLoading(true);
    setError(null);
    try {
      const page = await fetchPage(from, PAGE_LINES);
      if (!live.current) return;
      setLines((old) => [...(from ? (old ?? []) : []), ...page.items]);
      setCursor(page.nextCursor);
    } catch (err) {
      if (live.current) setError(errorMessage(err));
    } finally {
      if (live.current) setLoading(false);
    }
  };
  const toggle = (next: boolean) => {
    setOpen(next);
    if (next && lines === null && !loading) void load(null);
  };

  return (
    <CollapsibleSection title={t("details")} open={open} onToggle={toggle} level={3} className={styles.details}>
      <p className={styles.muted}>{t("detailsHint")}</p>
      {error && <ErrorNotice text={error} onRetry={() => void load(lines?.length ? cursor : null)} />}
      {lines && lines.length === 0 && <p className={styles.muted}>{t("noLines")}</p>}
      {lines && lines.length > 0 && (
        // A wide table scrolls sideways on a narrow pane; the keyboard can scroll it too.
        <div className={styles.tableWrap} tabIndex={0} role="region" aria-label={t("details")}>
          <table className={styles.table} data-usage-lines={lines.length}>
            <thead>
              <tr>
                <th scope="col">{t("columns.date")}</th>
                {withPerson && <th scope="col">{t("columns.person")}</th>}
                <th scope="col">{t("columns.kind")}</th>
                <th scope="col">{t("columns.item")}</th>
                <th scope="col">{t("columns.model")}</th>
                <th scope="col" className={styles.num}>{t("columns.requests")}</th>
                <th scope="col" className={styles.num}>{t("columns.tokens")}</th>
                <th scope="col" className={styles.num}>{t("columns.cost")}</th>
              </tr>
            </thead>
            <tbody>
              {lines.map((l, i) => (
                <tr key={i}>
                  <td>{l.date}</td>
                  {withPerson && <td>{person(l.userId)}</td>}
                  <td>{category(l.category)}</td>
                  <td>{itemLabel(l, items)}</td>
                  <td>{tier(l.tier)}</td>
                  <td className={styles.num}>{formatCount(l.requests, locale)}</td>
                  <td className={styles.num}>{formatCount(usageTotals(l).all, locale)}</td>
                  <td className={styles.num}>{money(l.cost)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {loading && <Skeleton className={styles.skeletonRow} />}
      {cursor && !loading && (
        <Button size="sm" variant="quiet" onClick={() => void load(cursor)} data-usage-more>
          {t("showMore")}
        </Button>
      )}
    </CollapsibleSection>
  );
}

function Footer({ summary }: { summary: UsageSummary }) {
  const t = useTranslations("app.usage");
  const unmetered = summary.unmetered.length > 0;
  if (!summary.syncedAt && !unmetered) return null;
  return (
    <div className={styles.footer}>
      {summary.syncedAt && <p data-usage-synced>{t("updated", { when: relativeTime(summary.syncedAt) })}</p>}
      {unmetered && <p>{t("unmeteredNote")}</p>}
    </div>
  );
}
