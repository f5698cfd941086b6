// Account and security: profile, password, passkeys, the data export, signing out, the cloud
// instance (keep awake, the auto-summarize limit) and the organisation rows.

import { useEffect, useId, useState } from "react";
import { useLocale, useTranslations } from "../../../core/i18n/provider";
import { Link } from "../../../core/router/router";
import { useApp } from "../../../core/session/context";
import { COMPACTION_LIMITS } from "../../../core/schemas/settings";
import { Button } from "../../../kit/Button";
import { confirmDialog } from "../../../kit/confirm";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { isSelfHosted } from "../../../core/client/edition";
import { loadCurrentOrg, useCurrentOrg } from "../../../work";
import { keepAwakeChoice, keepAwakeUntil, KEEP_AWAKE_HOURS, type KeepAwake } from "../logic";
import type { SectionProps } from "../save";
import { DataExportSection } from "./DataExport";
import badge from "../../../kit/badge.module.css";
import styles from "../settings.module.css";

const b = (chunks: React.ReactNode[]) => <b>{chunks}</b>;

/** The password row: set or change, through the app's password dialog. */
export function PasswordRow() {
  const t = useTranslations("app.settings.account");
  const app = useApp();
  const has = app.user?.hasPassword === true;
  return (
    <div id="password">
      <SettingsRow label={t("password")} hint={t(has ? "passwordSet" : "passwordUnset")}>
        <Button size="sm" onClick={() => app.openPassword()}>{t(has ? "changePassword" : "setPassword")}</Button>
      </SettingsRow>
    </div>
  );
}

export function AccountSection({ saver }: SectionProps) {
  const t = useTranslations("app.settings.account");
  const app = useApp();
  const locale = useLocale();
  const org = useCurrentOrg().cur;
  // The work card and the school row read the organisation: loaded once, as the other sections do.
  const uid = typeof app.user?.id === "string" ? app.user.id : null;
  useEffect(() => {
    if (uid) void loadCurrentOrg(app.client, uid);
  }, [app.client, uid]);
  const limitId = useId();
  const awakeId = useId();
  const name = app.user?.name || "";
  const email = app.user?.email || "";
  // The clock of the last choice, so a choice just made shows as itself.
  const [now, setNow] = useState(() => Date.now());
  const awake = keepAwakeChoice(app.settings?.keepAwakeUntil, now);
  const awakeUntil = typeof app.settings?.keepAwakeUntil === "string" && awake !== 0 ? new Date(app.settings.keepAwakeUntil) : null;
  const limit = typeof app.settings?.compactionLimit === "number" ? app.settings.compactionLimit : 250_000;
  const wokeAt = app.instance?.wokeAt ? new Date(String(app.instance.wokeAt)) : null;
  const school = org?.org.kind === "school";
  // The same rule the school console opens by: a school's administrators, school admins included.
  const manage = school && (org?.permissions.includes("edu.school.admin") ?? false);

  const signOut = async () => {
    if (await confirmDialog({ title: t("signOutTitle"), body: t("signOutBody"), confirmLabel: t("signOut") })) await app.signOut();
  };
  const chooseAwake = (hours: KeepAwake) => {
    const at = Date.now();
    setNow(at);
    void saver.save("keepAwake", { keepAwakeUntil: keepAwakeUntil(hours, at) }, { success: hours === 0 ? t("awakeOff") : t("awakeFor", { duration: t(`awake.${hours}`) }) });
  };
  const chooseLimit = (value: number) =>
    void saver.save("compactionLimit", { compactionLimit: value }, { success: t("limitSaved", { at: `${Math.round(value / 1000)}k` }), refreshInstance: true });

  return (
    <>
      <PageSection title={t("title")}>
        <Group>
          <SettingsRow label={<span className={styles.profile}><span className={styles.avatar} aria-hidden>{(name || email).slice(0, 1)}</span><span className={styles.stack}><span>{name || email}</span>{name && <span className={styles.muted}>{email}</span>}</span></span>} />
          <PasswordRow />
          <SettingsRow label={t("passkeys")}>
            <Link href="/app/payments#passkeys">{t("managePasskeys")}</Link>
          </SettingsRow>
          <DataExportSection />
          <SettingsRow label={t("signOut")}>
            <Button size="sm" onClick={() => void signOut()} data-sign-out>{t("signOut")}</Button>
          </SettingsRow>
        </Group>
      </PageSection>
      <PageSection title={t("yourQuarn")}>
        <Group>
          <SettingsRow label={t("yourQuarn")} hint={wokeAt && !Number.isNaN(wokeAt.getTime()) ? t("wokeUp", { when: wokeAt.toLocaleString(locale, { hour: "numeric", minute: "2-digit", month: "short", day: "numeric" }) }) : t("awakeReady")}>
            <span className={`${badge.badge} ${badge.success}`}>{t("running")}</span>
          </SettingsRow>
          <div id="keep-awake">
            <SettingsRow label={t("keepAwake")} htmlFor={awakeId} hint={awakeUntil ? t("pinnedUntil", { date: awakeUntil.toLocaleString(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }) }) : t("sleepsIdle")}>
              <select id={awakeId} className={styles.select} value={awake} disabled={saver.busy.has("keepAwake")} onChange={(e) => chooseAwake(Number(e.target.value) as KeepAwake)} data-keep-awake>
                <option value={0}>{t("off")}</option>
                {KEEP_AWAKE_HOURS.map((h) => (
                  <option key={h} value={h}>{t(`awake.${h}`)}</option>
                ))}
              </select>
            </SettingsRow>
          </div>
          <SettingsRow label={t("limit")} htmlFor={limitId} hint={t("limitHint")}>
            <select id={limitId} className={styles.select} value={limit} disabled={saver.busy.has("compactionLimit")} onChange={(e) => chooseLimit(Number(e.target.value))} data-compaction>
              {(COMPACTION_LIMITS.includes(limit as (typeof COMPACTION_LIMITS)[number]) ? COMPACTION_LIMITS : [...COMPACTION_LIMITS, limit].sort((x, y) => x - y)).map((v) => (
                <option key={v} value={v}>{`${Math.round(v / 1000)}k`}</option>
              ))}
            </select>
          </SettingsRow>
        </Group>
      </PageSection>
      {/* A self-hosted server's people make no company team of their own. */}
      {!school && (org || !isSelfHosted()) && (
        <div id="work">
          <PageSection title={t("work")}>
            <Group>
              {org ? (
                <SettingsRow label={t.rich("inOrg", { org: org.org.name, b })}>
                  <Link href="/app/work">{t("openWork")}</Link>
                </SettingsRow>
              ) : (
                <SettingsRow label={t("invite")}>
                  <Link href="/app/work/onboarding">{t("createTeam")}</Link>
                </SettingsRow>
              )}
            </Group>
          </PageSection>
        </div>
      )}
      {manage && org && (
        <div id="school">
          <PageSection title={t("school")}>
            <Group>
              <SettingsRow label={t.rich("manageSchool", { org: org.org.name, b })}>
                <Link href="/app/settings/school">{t("openSchool")}</Link>
              </SettingsRow>
            </Group>
          </PageSection>
        </div>
      )}
    </>
  );
}
