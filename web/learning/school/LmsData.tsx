// The LMS tab (the Classroom domain, the Canvas host and developer key, each host checked before
// it is sent) and the data tab (retention, the JSON export, the privacy statements).

import { useId, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { errorMessage } from "../../core/client/errors";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { ToolGlyph } from "../../kit/icons";
import type { EduData } from "../use-edu";
import { downloadText, LearnBadge, LearnField, LearnSection } from "../kit/page";
import type { SchoolApi, SchoolRecord } from "./api";
import { exportFileName, formatRetention, fullPolicy, lmsHost, retentionChoices, type PolicyPatch, type T } from "./logic";
import { withPolicy } from "./Policies";
import styles from "./school.module.css";

/** Where a school's data requests go. */
export const DATA_REQUESTS_ADDRESS = "privacy@quarn.ai";
/** The host a refused Canvas host is shown next to. */
const CANVAS_EXAMPLE = "school.instructure.com";

/** Saves a part of the policy; the school record follows the answer. Answers whether it saved. */
function useSavePolicy(api: SchoolApi, school: EduData<SchoolRecord>) {
  const { toast } = useApp();
  const [saving, setSaving] = useState(false);
  const save = async (patch: PolicyPatch, done: string, reload = false) => {
    setSaving(true);
    try {
      const answer = await api.updateSchoolPolicy(patch);
      school.setData(withPolicy(school.data!, answer.policy));
      // The links' state (a domain or key set) is the service's reading of the new policy.
      if (reload) school.reload();
      toast(done, "success");
      return true;
    } catch (err) {
      toast(errorMessage(err), "error");
      return false;
    } finally {
      setSaving(false);
    }
  };
  return { saving, save };
}

/** What was typed into the LMS fields and not saved yet, kept by the console across tab changes. */
export interface LmsTyped {
  domain?: string;
  host?: string;
  clientId?: string;
}

export function LmsTab({ api, school, typed, setTyped }: { api: SchoolApi; school: EduData<SchoolRecord>; typed: LmsTyped; setTyped: (change: (t: LmsTyped) => LmsTyped) => void }) {
  const t = useTranslations("app.learn.school.lms");
  const { toast } = useApp();
  const record = school.data!;
  const policy = fullPolicy(record.policy);
  const ids = { domain: useId(), host: useId(), client: useId() };
  // A field nobody typed in shows the saved value.
  const domain = typed.domain ?? policy.lms.classroomDomain ?? "";
  const host = typed.host ?? policy.lms.canvasHost ?? "";
  const clientId = typed.clientId ?? policy.lms.canvasClientId ?? "";
  const setDomain = (v: string | undefined) => setTyped((x) => ({ ...x, domain: v }));
  const setHost = (v: string | undefined) => setTyped((x) => ({ ...x, host: v }));
  const setClientId = (v: string | undefined) => setTyped((x) => ({ ...x, clientId: v }));
  const { saving, save } = useSavePolicy(api, school);
  const blank = (s: string) => s.trim() || null;

  const saveClassroom = () => {
    const typed = blank(domain);
    const value = typed === null ? null : lmsHost(typed);
    if (value === "") return toast(t("badHost", { example: "school.edu" }), "error");
    void save({ lms: { classroomDomain: value } }, t("classroomSaved"), true).then((ok) => ok && setDomain(undefined));
  };
  const saveCanvas = () => {
    const typed = blank(host);
    const value = typed === null ? null : lmsHost(typed);
    if (value === "") return toast(t("badHost", { example: CANVAS_EXAMPLE }), "error");
    const id = blank(clientId);
    void save({ lms: { canvasHost: value, canvasClientId: id } }, t("canvasSaved"), true).then((ok) => {
      if (!ok) return;
      setHost(undefined);
      setClientId(undefined);
    });
  };
  const domainSame = (blank(domain) ?? null) === policy.lms.classroomDomain;
  const canvasSame = (blank(host) ?? null) === policy.lms.canvasHost && (blank(clientId) ?? null) === policy.lms.canvasClientId;

  return (
    <div className={styles.stack}>
      <div className={styles.lmsCard} data-lms="classroom">
        <div className={styles.cardHead}>
          <span className={styles.letterTile} aria-hidden="true">
            G
          </span>
          <strong>{t("classroom")}</strong>
          {record.lms.classroom.domain ? <LearnBadge tone="success">{t("domainSet")}</LearnBadge> : <LearnBadge tone="faint">{t("notSetUp")}</LearnBadge>}
        </div>
        <p className={styles.muted}>{t("classroomText")}</p>
        <LearnField label={t("domain")} htmlFor={ids.domain} hint={t("classroomLinked", { count: record.lms.classroom.linkedClasses })}>
          <input id={ids.domain} className={styles.input} value={domain} placeholder={t("domainPlaceholder")} onChange={(e) => setDomain(e.target.value)} />
        </LearnField>
        <div>
          <Button variant="primary" size="sm" disabled={saving || domainSame} onClick={saveClassroom}>
            {t("save")}
          </Button>
        </div>
      </div>

      <div className={styles.lmsCard} data-lms="canvas">
        <div className={styles.cardHead}>
          <span className={styles.letterTile} aria-hidden="true">
            C
          </span>
          <strong>{t("canvas")}</strong>
          {record.lms.canvas.keyConfigured ? <LearnBadge tone="success">{t("keySet")}</LearnBadge> : <LearnBadge tone="faint">{t("noKey")}</LearnBadge>}
        </div>
        <p className={styles.muted}>{t("canvasText")}</p>
        <LearnField label={t("host")} htmlFor={ids.host}>
          <input id={ids.host} className={styles.input} value={host} placeholder={t("hostPlaceholder")} onChange={(e) => setHost(e.target.value)} />
        </LearnField>
        <LearnField label={t("clientId")} htmlFor={ids.client} hint={t("canvasLinked", { count: record.lms.canvas.linkedClasses })}>
          <input id={ids.client} className={`${styles.input} ${styles.mono}`} value={clientId} placeholder={t("clientIdPlaceholder")} onChange={(e) => setClientId(e.target.value)} />
        </LearnField>
        <div>
          <Button variant="primary" size="sm" disabled={saving || canvasSame} onClick={saveCanvas}>
            {t("save")}
          </Button>
        </div>
      </div>
      <p className={styles.muted}>{t("footnote")}</p>
    </div>
  );
}

export function DataTab({ api, school }: { api: SchoolApi; school: EduData<SchoolRecord> }) {
  const t = useTranslations("app.learn.school");
  const { toast } = useApp();
  const record = school.data!;
  const stored = fullPolicy(record.policy).retentionDays;
  const [keep, setKeep] = useState(stored);
  const [exporting, setExporting] = useState(false);
  const { saving, save } = useSavePolicy(api, school);
  const keepId = useId();

  const download = async () => {
    setExporting(true);
    try {
      const data = await api.schoolExport();
      downloadText(exportFileName(record.org.slug, new Date()), JSON.stringify(data, null, 2), "application/json");
      toast(t("data.downloaded"), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setExporting(false);
    }
  };

  const statements = [
    t("data.noTraining"),
    t("data.noGrade"),
    t("data.under13", { count: record.counts.under13 }),
    t("data.minimum"),
    t("data.requests", { email: DATA_REQUESTS_ADDRESS }),
    t("data.ferpa"),
  ];
  return (
    <div className={styles.stack}>
      <LearnSection title={t("data.retention")} description={t("data.retentionHint")}>
        <div className={styles.inline}>
          <LearnField label={t("data.keepFor")} htmlFor={keepId}>
            <select id={keepId} className={styles.select} value={keep} onChange={(e) => setKeep(Number(e.target.value))}>
              {retentionChoices(stored).map((d) => (
                <option key={d} value={d}>
                  {formatRetention(d, t as T)}
                </option>
              ))}
            </select>
          </LearnField>
          <Button variant="primary" size="sm" disabled={saving || keep === stored} onClick={() => void save({ retentionDays: keep }, t("data.retentionSaved"))}>
            {t("data.save")}
          </Button>
        </div>
      </LearnSection>
      <LearnSection title={t("data.export")} description={t("data.exportHint")}>
        <div>
          <Button size="sm" disabled={exporting} onClick={() => void download()} data-testid="school-export">
            <ToolGlyph name="download" size={14} /> {t("data.download")}
          </Button>
        </div>
      </LearnSection>
      <LearnSection title={t("data.privacy")}>
        <ul className={styles.privacy}>
          {statements.map((s) => (
            <li key={s}>
              <ToolGlyph name="check" size={14} />
              <span>{s}</span>
            </li>
          ))}
        </ul>
      </LearnSection>
    </div>
  );
}
