// The exposure report: what the organisation's sources share more widely than they should. Scan
// covers every source that can expose something; the summary is then read every 2 s until its
// last scan moves, or, after 30 reads, the page says the scan has not finished yet. Open findings
// by severity (filterable) with Fix and Ignore; closed ones apart; the top issues.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { Link } from "../../core/router/router";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workRelativeTime } from "../format";
import { providerGlyph, SOURCE_PROVIDERS } from "../labels";
import { lookUp } from "../i18n";
import { WorkBadge, WorkButton, WorkEmpty, WorkLoader, WorkSection, WorkSegmented } from "../kit";
import { AppIcon } from "../../kit/icons/app";
import { SEVERITIES, isSeverity, openBySeverity, scanTargets, waitForScan, type Severity } from "./exposure";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {});
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const IGNORE_REASON = "Reviewed in Admin › Exposure report";

const KINDS = ["link_public", "anyone_in_org", "external_guest", "secret_in_channel", "everyone_group", "stale_share"] as const;
const RESULTS = ["removed_share", "already_removed", "deleted_message", "notified_poster", "notified_owner", "resolved_in_source", "fixed"] as const;
const SEVERITY_TONE = { critical: "danger", high: "danger", medium: "warning", low: "neutral" } as const;

interface Loaded {
  findings: Rec[];
  summary: Rec;
  targets: string[];
  hasUploads: boolean;
  companySpaceId: string | null;
}

export default function Exposure() {
  const { client } = useWork();
  const load = useAsync<Loaded>(async () => {
    const w = client.work;
    const [findings, summary, spaces] = await Promise.all([w.exposureFindings(), w.exposureSummary(), w.spaces()]);
    const shared = recs(spaces).filter((s) => s.kind !== "personal" && str(s.id));
    const sources = (await Promise.all(shared.map((s) => w.sources(str(s.id)).then(recs, () => [] as Rec[])))).flat();
    const company = shared.find((s) => s.kind === "company");
    return {
      findings: recs(findings),
      summary: isPlainObject(summary) ? summary : {},
      targets: scanTargets(recs(findings), sources),
      hasUploads: sources.some((s) => s.provider === "upload"),
      companySpaceId: company ? str(company.id) : null,
    };
  }, [client]);
  return <WorkLoader load={load}>{(data) => <Report data={data} reload={load.reload} />}</WorkLoader>;
}

function Report({ data, reload }: { data: Loaded; reload: () => void }) {
  const t = useTranslations("app.work.admin.exposure");
  const { client, toast } = useWork();
  const busy = useBusy();
  // A scan waits up to a minute: fixing and ignoring go on meanwhile.
  const scanning = useBusy();
  const [filter, setFilter] = useState<"all" | Severity>("all");
  const [unfinished, setUnfinished] = useState(false);
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => void (gone.current = true);
  }, []);
  const onError = (message: string) => void toast(message, "error");
  const kindLabel = (kind: unknown) => ((KINDS as readonly string[]).includes(str(kind)) ? t(`kind.${str(kind)}`) : str(kind));
  const lastScanAt = str(data.summary.lastScanAt) || null;

  const scan = () =>
    scanning.run(
      "scan",
      async () => {
        setUnfinished(false);
        const before = lastScanAt;
        let queued = false;
        for (const id of data.targets) {
          const answer = await client.work.scanExposure(id);
          if (!isPlainObject(answer) || answer.queued !== false) queued = true;
        }
        if (!queued) return;
        const outcome = await waitForScan(async () => str(rec(await client.work.exposureSummary()).lastScanAt) || null, before, { cancelled: () => gone.current });
        if (gone.current) return;
        reload();
        if (outcome === "finished") {
          const s = rec(await client.work.exposureSummary());
          toast(t("scanDone", { open: num(s.open), fixed: num(s.fixed), ignored: num(s.ignored) }), "success");
        } else setUnfinished(true);
      },
      onError,
    );

  const fix = (f: Rec) =>
    busy.run(
      `fix:${str(f.id)}`,
      async () => {
        const answer = rec(await client.work.fixExposure(str(f.id)));
        const result = (RESULTS as readonly string[]).includes(str(answer.result)) ? str(answer.result) : "fixed";
        toast(t("fixedToast", { result: t(`fixResult.${result}`), resource: str(rec(f.detail).resource) }), "success");
        reload();
      },
      onError,
    );
  const ignore = (f: Rec) =>
    busy.run(
      `ignore:${str(f.id)}`,
      async () => {
        await client.work.ignoreExposure(str(f.id), IGNORE_REASON);
        toast(t("ignoredToast", { resource: str(rec(f.detail).resource) }), "success");
        reload();
      },
      onError,
    );

  const open = openBySeverity(data.findings);
  const shown = filter === "all" ? open : open.filter((f) => f.severity === filter);
  const closed = data.findings.filter((f) => f.status !== "open");
  const top = recs(data.summary.top);

  return (
    <>
      <WorkSection
        title={lastScanAt ? t("lastScan", { when: workRelativeTime(lastScanAt) }) : t("scanNow")}
        sub={t("counts", { open: open.length, fixed: num(data.summary.fixed), ignored: num(data.summary.ignored) })}
        actions={
          data.targets.length > 0 && (
            <WorkButton kind="primary" icon="search" busy={scanning.busy === "scan"} onClick={() => void scan()}>
              {lastScanAt ? t("scanAgain") : t("scanNow")}
            </WorkButton>
          )
        }
      >
        {scanning.busy === "scan" && (
          <p className={styles.muted} role="status" data-exposure-scanning="">
            {t("scanning")}
          </p>
        )}
        {unfinished && (
          <p className={styles.warning} role="status" data-exposure-unfinished="">
            {t("scanNotFinished")}
          </p>
        )}
        {data.targets.length === 0 && (
          <div data-exposure-no-sources="">
            <WorkEmpty
              icon="plug"
              title={t("noSources.title")}
              body={data.hasUploads ? t("noSources.uploads") : t("noSources.none")}
              action={<Link href={data.companySpaceId ? `/app/work/spaces/${encodeURIComponent(data.companySpaceId)}?add=drive` : "/app/work/spaces"}>{t("noSources.action")}</Link>}
            />
          </div>
        )}
      </WorkSection>

      <WorkSection title={t("top.title")} sub={t("top.sub")}>
        {top.length === 0 ? (
          <WorkEmpty icon="shield" title={t("top.empty.title")} body={t("top.empty.body")} />
        ) : (
          <ul className={styles.list} data-exposure-top="">
            {top.map((x) => (
              <li key={str(x.kind)} className={styles.row}>
                <div className={styles.rowMain}>
                  <span className={styles.rowTitle}>{kindLabel(x.kind)}</span>
                </div>
                {isSeverity(x.severity) && <WorkBadge tone={SEVERITY_TONE[x.severity]}>{t(`severity.${x.severity}`)}</WorkBadge>}
                <span className={styles.muted}>{num(x.count)}</span>
              </li>
            ))}
          </ul>
        )}
      </WorkSection>

      <WorkSection
        title={t("needs.title")}
        sub={filter === "all" ? t("needs.subAll", { count: open.length }) : t("needs.subSeverity", { count: shown.length, severity: t(`severity.${filter}`) })}
      >
        <div className={styles.toolbar}>
          <WorkSegmented
            label={t("filterSeverity")}
            value={filter}
            onChange={setFilter}
            options={[{ value: "all" as const, label: t("open") }, ...SEVERITIES.map((s) => ({ value: s, label: t(`severity.${s}`) }))]}
          />
        </div>
        {shown.length === 0 ? (
          <WorkEmpty icon="check-circle" title={t("needs.empty.title")} body={filter === "all" ? t("needs.empty.all") : t("needs.empty.severity", { severity: t(`severity.${filter}`) })} />
        ) : (
          <ul className={styles.list} data-exposure-open="">
            {shown.map((f) => (
              <FindingRow key={str(f.id)} f={f} kindLabel={kindLabel}>
                <div className={styles.actions}>
                  <WorkButton size="sm" kind="primary" busy={busy.busy === `fix:${str(f.id)}`} onClick={() => void fix(f)}>
                    {t("fix")}
                  </WorkButton>
                  <WorkButton size="sm" kind="ghost" busy={busy.busy === `ignore:${str(f.id)}`} onClick={() => void ignore(f)}>
                    {t("ignore")}
                  </WorkButton>
                </div>
              </FindingRow>
            ))}
          </ul>
        )}
      </WorkSection>

      {closed.length > 0 && (
        <WorkSection title={t("closedTitle")}>
          <ul className={styles.list} data-exposure-closed="">
            {closed.map((f) => (
              <FindingRow key={str(f.id)} f={f} kindLabel={kindLabel}>
                <WorkBadge tone={f.status === "fixed" ? "success" : "neutral"}>{f.status === "fixed" ? t(`fixResult.${(RESULTS as readonly string[]).includes(str(f.result)) ? str(f.result) : "fixed"}`) : t("ignored")}</WorkBadge>
              </FindingRow>
            ))}
          </ul>
        </WorkSection>
      )}
    </>
  );
}

function FindingRow({ f, kindLabel, children }: { f: Rec; kindLabel: (kind: unknown) => string; children: ReactNode }) {
  const t = useTranslations("app.work.admin.exposure");
  const detail = rec(f.detail);
  const provider = str(f.provider);
  const severity = isSeverity(f.severity) ? f.severity : null;
  return (
    <li className={styles.row} data-finding={str(f.id)} data-severity={severity ?? ""} data-status={str(f.status)}>
      <AppIcon name={providerGlyph(provider)} size={18} />
      <div className={styles.rowMain}>
        <span className={styles.rowTitle}>
          {str(detail.resource)}
          {severity && <WorkBadge tone={SEVERITY_TONE[severity]}>{t(`severity.${severity}`)}</WorkBadge>}
        </span>
        <span className={styles.muted}>
          {[kindLabel(f.kind), lookUp(SOURCE_PROVIDERS, provider) ?? provider, str(detail.owner) && t("owner", { name: str(detail.owner) }), str(f.foundAt) && t("found", { when: workRelativeTime(str(f.foundAt)) })].filter(Boolean).join(" · ")}
        </span>
      </div>
      {children}
    </li>
  );
}
