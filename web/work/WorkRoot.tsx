// The frame of every "/app/work" page: the organisation is loaded first (a skeleton meanwhile);
// with one, the work context and the area's navigation surround the page; without one, the
// area's front door shows what the area is with the user's pending invites, and every other work
// path leads there. Onboarding and joining show without an organisation.

import { useEffect, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Link, usePathname, useRouter } from "../core/router/router";
import { useApp } from "../core/session/context";
import { AppIcon, type AppIconName } from "../kit/icons/app";
import { Skeleton, SkeletonRows } from "../kit/states";
import { cx } from "../kit/cx";
import { WorkProvider, useWork } from "./context";
import { installWorkTranslator } from "./i18n";
import { isJoinPath } from "./helpers";
import { PendingInvites } from "./Invites";
import { WorkError, WorkLinkButton, WorkPage } from "./kit";
import { roleLabel } from "./labels";
import { WORK_SECTION_PERMS, homeLanding, navChips, sectionOf, type WorkSection } from "./roles";
import { hasOrganisation, loadCurrentOrg, useCurrentOrg } from "./store";
import styles from "./root.module.css";

function Redirect({ to }: { to: string }) {
  const router = useRouter();
  useEffect(() => router.replace(to), [router, to]);
  return null;
}

export function WorkRoot({ children }: { children?: ReactNode }) {
  const app = useApp();
  const t = useTranslations("app.work.root");
  const kit = useTranslations("app.work.kit");
  // The area's pure helpers speak the language of the page.
  installWorkTranslator(kit);
  const uid = String(app.user?.id ?? "");
  const org = useCurrentOrg();
  const path = usePathname().replace(/\/+$/, "") || "/";

  useEffect(() => {
    if (uid) void loadCurrentOrg(app.client, uid);
  }, [app.client, uid]);

  if (path === "/app/work/onboarding" || isJoinPath(path)) return <>{children}</>;
  if (org.uid !== uid || org.status === "loading") {
    return (
      <div className={styles.loading} role="status" aria-label={t("loadingOrg")} data-work="loading">
        <Skeleton className={styles.skeletonBar} />
        <SkeletonRows count={3} />
      </div>
    );
  }
  if (org.status === "error") {
    return (
      <WorkPage>
        <div data-work="error">
          <WorkError text={t("loadError", { error: org.error ?? "" })} onRetry={() => void loadCurrentOrg(app.client, uid, true)} />
        </div>
      </WorkPage>
    );
  }
  if (!hasOrganisation(org.cur)) return path === "/app/work" ? <NoOrgPage /> : <Redirect to="/app/work" />;
  return (
    <WorkProvider cur={org.cur}>
      <WorkFrame path={path}>{children}</WorkFrame>
    </WorkProvider>
  );
}

const CHIP_ICONS: Readonly<Record<WorkSection, AppIconName>> = { home: "home", ask: "search", spaces: "folder", teammates: "agent", workflows: "bolt", approvals: "check-circle", admin: "settings" };

function WorkFrame({ path, children }: { path: string; children?: ReactNode }) {
  const t = useTranslations("app.work.root");
  const { cur, can, pendingApprovals } = useWork();
  const role = cur.membership.role;
  const chips = navChips(can, role);
  const section = sectionOf(path);
  const allowed = section === null || can(...WORK_SECTION_PERMS[section]);

  let page: ReactNode = children;
  if (!allowed) {
    const landing = section === "home" ? homeLanding(can) : null;
    page =
      landing && landing !== "/app/work" ? (
        <Redirect to={landing} />
      ) : (
        <WorkPage>
          <div className={styles.noAccess} data-work="no-access">
            <h1 className={styles.noAccessTitle}>{t("noAccess.title")}</h1>
            <p className={styles.muted}>{t("noAccess.body", { org: cur.org.name })}</p>
          </div>
        </WorkPage>
      );
  }
  return (
    <div className={styles.area} data-work="ready" data-role={role}>
      <header className={styles.bar}>
        <div className={styles.org}>
          <span className={styles.eyebrow}>{t("areaWork")}</span>
          <span className={styles.orgName} data-org-name="">
            {cur.org.name}
          </span>
          <span className={styles.role} data-role-label="">
            {roleLabel(role)}
          </span>
        </div>
        <nav aria-label={t("areas")} className={styles.nav}>
          <ul className={styles.chips}>
            {chips.map((chip) => {
              const current = chip.section === "home" ? path === "/app/work" : section === chip.section;
              return (
                <li key={chip.section}>
                  <Link href={chip.href} className={cx(styles.chip, current && styles.current)} aria-current={current ? "page" : undefined} data-nav={chip.section}>
                    <AppIcon name={CHIP_ICONS[chip.section]} size={16} />
                    <span>{t(`nav.${chip.section}`)}</span>
                    {chip.section === "approvals" && pendingApprovals > 0 && (
                      <span className={styles.count} data-approvals-count={pendingApprovals} aria-label={t("waiting", { count: pendingApprovals })}>
                        {pendingApprovals}
                      </span>
                    )}
                  </Link>
                </li>
              );
            })}
          </ul>
        </nav>
      </header>
      <div className={styles.page}>{page}</div>
    </div>
  );
}

const POINTS = ["cited", "teammates", "control"] as const;
const POINT_ICONS: Readonly<Record<(typeof POINTS)[number], AppIconName>> = { cited: "book", teammates: "agent", control: "shield" };

function NoOrgPage() {
  const t = useTranslations("app.work.root.noOrg");
  return (
    <WorkPage>
      <div className={styles.noOrg} data-work="no-org">
        <p className={styles.eyebrow}>{t("eyebrow")}</p>
        <h1 className={styles.noOrgTitle}>{t("title")}</h1>
        <p className={styles.lede}>{t("lede")}</p>
        <div className={styles.noOrgActions}>
          <WorkLinkButton href="/app/work/onboarding" kind="primary" icon="plus">
            {t("create")}
          </WorkLinkButton>
          <span className={styles.muted}>{t("invite")}</span>
        </div>
        <ul className={styles.points}>
          {POINTS.map((p) => (
            <li key={p} className={styles.point}>
              <AppIcon name={POINT_ICONS[p]} size={20} />
              <div>
                <h2 className={styles.pointTitle}>{t(`points.${p}.title`)}</h2>
                <p className={styles.muted}>{t(`points.${p}.body`)}</p>
              </div>
            </li>
          ))}
        </ul>
        <PendingInvites />
      </div>
    </WorkPage>
  );
}

export default WorkRoot;
