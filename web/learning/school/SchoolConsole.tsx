// The school console: the page a school's administrators run the school from. It waits for the
// current organisation, turns away anyone who does not administer a school, then frames the
// school record under seven tabs.

import { useEffect, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Link } from "../../core/router/router";
import { loadCurrentOrg, useCurrentOrg } from "../../work";
import { useEduData } from "../use-edu";
import { LearnPage, LearnPageHeader, LearnTabs, type LearnTab } from "../kit/page";
import { LearnEmpty, LoadState, LoadingRows } from "../kit/parts";
import { buttonClass } from "../kit/page";
import { schoolApiOf, type SchoolRecord } from "./api";
import { CONSOLE_TABS, consoleTab, isSchoolAdmin, type ConsoleTab, type PolicyPatch } from "./logic";
import { ClassesTab, OverviewTab } from "./Overview";
import { PeopleTab } from "./People";
import { PoliciesTab } from "./Policies";
import { DataTab, LmsTab, type LmsTyped } from "./LmsData";
import styles from "./school.module.css";

const GLYPHS = { overview: "chart", classes: "school", teachers: "users", students: "users", policies: "sliders", lms: "link", data: "download" } as const;

export default function SchoolConsole({ tab }: { tab?: string | null }) {
  const t = useTranslations("app.learn.school");
  const app = useApp();
  const org = useCurrentOrg();
  const uid = typeof app.user?.id === "string" ? app.user.id : null;
  useEffect(() => {
    if (uid) void loadCurrentOrg(app.client, uid);
  }, [app.client, uid]);
  const back = { href: "/app/settings", label: t("settings") };
  const known = org.uid === uid && org.status !== "loading";

  if (!known || (org.status === "error" && !org.cur)) {
    return (
      <LearnPage>
        <LearnPageHeader back={back} title={t("title")} />
        {org.status === "error" && known ? <LoadState error={org.error} status={null} onRetry={() => uid && void loadCurrentOrg(app.client, uid, true)} /> : <LoadingRows rows={4} />}
      </LearnPage>
    );
  }
  if (!isSchoolAdmin(org.cur)) {
    const school = org.cur?.org.kind === "school" ? org.cur.org.name : null;
    return (
      <div className={styles.narrow} data-school-console="denied">
        <LearnPage>
          <LearnPageHeader back={back} title={t("title")} />
          <LearnEmpty
            glyph="lock"
            title={t("deniedTitle")}
            action={
              <Link className={buttonClass("secondary")} href="/app/settings">
                {t("backToSettings")}
              </Link>
            }
          >
            {school !== null ? t("deniedSchool", { school }) : t("deniedOther")}
          </LearnEmpty>
        </LearnPage>
      </div>
    );
  }
  return <Console orgId={org.cur!.org.id} orgName={org.cur!.org.name} initialTab={consoleTab(tab)} />;
}

function Console({ orgId, orgName, initialTab }: { orgId: string; orgName: string; initialTab: ConsoleTab }) {
  const t = useTranslations("app.learn.school");
  const app = useApp();
  const api = schoolApiOf(app.client);
  const [tab, setTab] = useState<ConsoleTab>(initialTab);
  const school = useEduData<SchoolRecord>("school:" + orgId, () => api.school());
  const [policyDraft, setPolicyDraft] = useState<PolicyPatch | null>(null);
  const [lmsTyped, setLmsTyped] = useState<LmsTyped>({});
  const record = school.data;
  const tabs: LearnTab[] = CONSOLE_TABS.map((key) => ({ key, label: t(`tabs.${key}`), glyph: GLYPHS[key] }));
  const subtitle = record ? t("subtitle", { classes: record.counts.classes, teachers: record.counts.teachers, students: record.counts.students }) : t("loading");

  return (
    <LearnPage width="wide">
      <div data-school-console="open">
        <LearnPageHeader back={{ href: "/app/settings", label: t("settings") }} title={record?.org.name || orgName} subtitle={subtitle} />
        <LearnTabs tabs={tabs} value={tab} onChange={(key) => setTab(consoleTab(key))} label={t("sections")} />
        <div role="tabpanel" className={styles.panel} data-panel={tab}>
          {!record ? (
            <LoadState error={school.error} status={school.status} onRetry={school.reload} rows={4} />
          ) : tab === "overview" ? (
            <OverviewTab record={record} open={setTab} />
          ) : tab === "classes" ? (
            <ClassesTab api={api} />
          ) : tab === "teachers" || tab === "students" ? (
            <PeopleTab key={tab} kind={tab} api={api} onChange={school.reload} />
          ) : tab === "policies" ? (
            <PoliciesTab api={api} school={school} draft={policyDraft} setDraft={setPolicyDraft} />
          ) : tab === "lms" ? (
            <LmsTab api={api} school={school} typed={lmsTyped} setTyped={setLmsTyped} />
          ) : (
            <DataTab api={api} school={school} />
          )}
        </div>
      </div>
    </LearnPage>
  );
}
