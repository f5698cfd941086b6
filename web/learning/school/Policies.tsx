// The policies tab: a working copy of the school policy (tutor mode and its locks, safety,
// retention, LMS defaults), the sticky save bar while the copy differs from what is saved, and
// the audit trail. A failed save keeps the copy as it was edited.

import { useState, type ReactNode } from "react";
import { useLocale, useTranslations } from "../../core/i18n";
import { errorMessage } from "../../core/client/errors";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Toggle } from "../../kit/controls";
import { cx } from "../../kit/cx";
import { ToolGlyph } from "../../kit/icons";
import { useEduData, type EduData } from "../use-edu";
import { LearnSection, LearnSegmented } from "../kit/page";
import { LoadState } from "../kit/parts";
import { useRelativeDay } from "../kit/time";
import type { SchoolApi, SchoolRecord } from "./api";
import { auditLine, formatRetention, fullPolicy, initials, lowerLead, policyPatch, retentionChoices, TUTOR_MODES, withPatch, type AuditEntry, type Locks, type PolicyPatch, type SchoolPolicy, type T } from "./logic";
import styles from "./school.module.css";

function LockChip({ on, onChange }: { on: boolean; onChange: (on: boolean) => void }) {
  const t = useTranslations("app.learn.school.policies");
  return (
    <button type="button" role="switch" aria-checked={on} className={cx(styles.lock, on && styles.lockOn)} onClick={() => onChange(!on)}>
      <ToolGlyph name="lock" size={12} />
      {t(on ? "locked" : "lock")}
    </button>
  );
}

function Row({ title, hint, children }: { title: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className={styles.row}>
      <div className={styles.rowText}>
        <span className={styles.rowTitle}>{title}</span>
        {hint && <span className={styles.muted}>{hint}</span>}
      </div>
      <div className={styles.rowControls}>{children}</div>
    </div>
  );
}

/** The school record with a new saved policy. */
export const withPolicy = (record: SchoolRecord, policy: unknown): SchoolRecord => ({ ...record, policy });

/**
 * The policy tab's edits, kept by the console as a patch over the saved policy so that they
 * outlive a tab change, and a save made elsewhere (the LMS or data tab) shows through them.
 */
export interface PolicyDraft {
  draft: PolicyPatch | null;
  setDraft: (next: PolicyPatch | null | ((current: PolicyPatch | null) => PolicyPatch | null)) => void;
}

export function PoliciesTab({ api, school, draft, setDraft }: { api: SchoolApi; school: EduData<SchoolRecord> } & PolicyDraft) {
  const t = useTranslations("app.learn.school");
  const tt = t as T;
  const { toast } = useApp();
  const saved = fullPolicy(school.data!.policy);
  const [saving, setSaving] = useState(false);
  const edited = withPatch(saved, draft);
  const patch = policyPatch(saved, edited);
  const audit = useEduData<{ entries: AuditEntry[] }>("school-audit", () => api.schoolAudit(30));

  const edit = (change: (p: SchoolPolicy) => SchoolPolicy) => setDraft(policyPatch(saved, change(edited)));
  const lock = (key: keyof Locks) => (on: boolean) => edit((p) => ({ ...p, locks: { ...p.locks, [key]: on } }));
  const defaults = <K extends keyof SchoolPolicy["defaults"]>(key: K, value: SchoolPolicy["defaults"][K]) => edit((p) => ({ ...p, defaults: { ...p.defaults, [key]: value } }));

  const save = async () => {
    if (!patch) return;
    setSaving(true);
    try {
      const answer = await api.updateSchoolPolicy(patch);
      const stored = fullPolicy(answer.policy);
      school.setData(withPolicy(school.data!, answer.policy));
      // What was sent is settled; an edit made while it was on its way stays.
      setDraft((current) => policyPatch(stored, withPatch(stored, current)));
      toast(t("policies.saved"), "success");
      audit.reload();
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className={styles.stack} data-testid="policies">
      <LearnSection title={t("policies.every")} description={t("policies.everyHint")}>
        <Row title={t("policies.mode")} hint={t("policies.modeHint")}>
          <LearnSegmented
            label={t("policies.mode")}
            value={edited.defaults.tutorMode}
            onChange={(v) => defaults("tutorMode", v)}
            options={TUTOR_MODES.map((m) => ({ value: m, label: t(`modes.${m}`), testid: `mode-${m}` }))}
          />
          <LockChip on={edited.locks.tutorMode} onChange={lock("tutorMode")} />
        </Row>
        <Row title={t("policies.answers")} hint={t("policies.answersHint")}>
          <LockChip on={edited.locks.allowFinalAnswers} onChange={lock("allowFinalAnswers")} />
          <Toggle checked={edited.defaults.allowFinalAnswers} onChange={(on) => defaults("allowFinalAnswers", on)} label={t("policies.answers")} />
        </Row>
        <Row title={t("policies.transcripts")} hint={t("policies.transcriptsHint")}>
          <LockChip on={edited.locks.transcriptsVisible} onChange={lock("transcriptsVisible")} />
          <label className={styles.switchLabel}>
            <Toggle checked={edited.defaults.transcriptsVisible} onChange={(on) => defaults("transcriptsVisible", on)} label={t("policies.transcriptsSwitch")} />
            <span aria-hidden="true">{t("policies.transcriptsSwitch")}</span>
          </label>
        </Row>
      </LearnSection>

      <LearnSection title={t("policies.safety")}>
        <Row title={t("policies.filter")} hint={t("policies.filterHint")}>
          <Toggle checked={edited.contentFilter} onChange={(on) => edit((p) => ({ ...p, contentFilter: on }))} label={t("policies.filter")} />
        </Row>
        <Row title={t("policies.keep")} hint={t("policies.keepHint")}>
          <select className={styles.select} aria-label={t("policies.keep")} value={edited.retentionDays} onChange={(e) => edit((p) => ({ ...p, retentionDays: Number(e.target.value) }))}>
            {retentionChoices(saved.retentionDays).map((d) => (
              <option key={d} value={d}>
                {formatRetention(d, tt)}
              </option>
            ))}
          </select>
        </Row>
      </LearnSection>

      <LearnSection title={t("policies.lmsDefaults")} description={t("policies.lmsDefaultsHint")}>
        <Row title={t("policies.defaultLms")}>
          <select
            className={styles.select}
            aria-label={t("policies.defaultLms")}
            value={edited.lms.provider ?? ""}
            onChange={(e) => edit((p) => ({ ...p, lms: { ...p.lms, provider: e.target.value === "classroom" || e.target.value === "canvas" ? e.target.value : null } }))}
          >
            <option value="">{t("policies.none")}</option>
            <option value="classroom">{t("policies.classroom")}</option>
            <option value="canvas">{t("policies.canvas")}</option>
          </select>
        </Row>
        <Row title={t("policies.passbackTitle")} hint={t("policies.passbackHint")}>
          <label className={styles.switchLabel}>
            <Toggle checked={edited.lms.passback} onChange={(on) => edit((p) => ({ ...p, lms: { ...p.lms, passback: on } }))} label={t("policies.passback")} />
            <span aria-hidden="true">{t("policies.passback")}</span>
          </label>
        </Row>
      </LearnSection>

      <LearnSection
        title={t("policies.audit")}
        description={t("policies.auditHint")}
        actions={
          <Button size="sm" onClick={audit.reload} data-testid="audit-refresh">
            {t("policies.refresh")}
          </Button>
        }
      >
        <AuditList audit={audit} />
      </LearnSection>

      {patch && (
        <div className={styles.saveBar} role="region" aria-label={t("policies.unsaved")} data-testid="save-bar">
          <span>{t("policies.unsaved")}</span>
          <Button variant="quiet" onClick={() => setDraft(null)} disabled={saving}>
            {t("policies.discard")}
          </Button>
          <Button variant="primary" onClick={() => void save()} disabled={saving}>
            {t("policies.save")}
          </Button>
        </div>
      )}
    </div>
  );
}

function AuditList({ audit }: { audit: EduData<{ entries: AuditEntry[] }> }) {
  const t = useTranslations("app.learn.school");
  const locale = useLocale();
  const relative = useRelativeDay();
  if (!audit.data) return <LoadState error={audit.error} status={audit.status} onRetry={audit.reload} rows={2} />;
  if (audit.data.entries.length === 0) return <p className={styles.muted}>{t("policies.nothing")}</p>;
  return (
    <ul className={styles.audit} data-testid="audit">
      {audit.data.entries.map((e) => {
        const { title, detail } = auditLine(e, t as T, locale);
        const actor = e.actorName || t("policies.someone");
        return (
          <li key={e.id} className={styles.auditRow} data-action={e.action}>
            <span className={styles.avatar} aria-hidden="true">
              {initials(e.actorName)}
            </span>
            <span className={styles.personText}>
              <span>
                <strong>{actor}</strong> {lowerLead(detail || title, locale)}
              </span>
              <span className={styles.muted}>{title}</span>
            </span>
            <span className={styles.muted} title={new Date(e.at).toLocaleString(locale)}>
              {relative(e.at)}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
