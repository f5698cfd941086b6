// The administration area: "/app/work/admin" sends the user to the first section they may open;
// "/app/work/admin/:section" shows the side navigation (chips on a narrow screen) of the sections
// the user may open, the section's title and lede, and the section. Unknown sections, and those
// the user's role may not open, say so.

import { lazy, Suspense, useEffect, type ComponentType } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useParams, useRouter } from "../../core/router/router";
import { cx } from "../../kit/cx";
import { useWork } from "../context";
import { WorkLinkButton, WorkPage, WorkPageHeader, WorkSkeleton } from "../kit";
import { ADMIN_SECTIONS, visibleAdminSections } from "../roles";
import styles from "./admin.module.css";

// The sections this area draws; the others show that they are not here yet.
const SECTIONS: Readonly<Record<string, ComponentType>> = Object.freeze(
  Object.assign(Object.create(null) as Record<string, ComponentType>, {
    members: lazy(() => import("./Members")),
    groups: lazy(() => import("./Groups")),
    domains: lazy(() => import("./Domains")),
    sso: lazy(() => import("./Sso")),
    slack: lazy(() => import("./ChatApps").then((m) => ({ default: m.SlackSection }))),
    teams: lazy(() => import("./ChatApps").then((m) => ({ default: m.TeamsSection }))),
    gchat: lazy(() => import("./ChatApps").then((m) => ({ default: m.GchatSection }))),
    policies: lazy(() => import("./Policies")),
    audit: lazy(() => import("./Audit")),
    kill: lazy(() => import("./Kill")),
    analytics: lazy(() => import("./Analytics")),
    exposure: lazy(() => import("./Exposure")),
  }),
);

export default function AdminRoute() {
  const { section } = useParams();
  return section ? <AdminPage section={section} /> : <AdminIndex />;
}

export function AdminIndex() {
  const t = useTranslations("app.work.admin.index");
  const { can, cur } = useWork();
  const router = useRouter();
  const first = visibleAdminSections(can, cur.membership.role)[0];
  useEffect(() => {
    if (first) router.replace(`/app/work/admin/${first.id}`);
  }, [first, router]);
  if (first) return null;
  return (
    <WorkPage>
      <div className={styles.notice} data-admin="no-access">
        <WorkPageHeader title={t("noAccess.title")} lede={t("noAccess.body")} />
      </div>
    </WorkPage>
  );
}

export function AdminPage({ section }: { section: string }) {
  const t = useTranslations("app.work.admin.index");
  const names = useTranslations("app.work.org.sections");
  const { can, cur } = useWork();
  const visible = visibleAdminSections(can, cur.membership.role);
  const known = ADMIN_SECTIONS.some((s) => s.id === section);
  const title = (id: string) => names(id);

  if (!known) {
    return (
      <WorkPage>
        <div className={styles.notice} data-admin="not-found">
          <WorkPageHeader title={t("notFound.title")} lede={t("notFound.body")} />
          <WorkLinkButton href="/app/work">{t("notFound.back")}</WorkLinkButton>
        </div>
      </WorkPage>
    );
  }
  if (!visible.some((s) => s.id === section)) {
    return (
      <WorkPage>
        <div className={styles.notice} data-admin="refused">
          <WorkPageHeader title={title(section)} lede={t("noSection", { section: title(section) })} />
        </div>
      </WorkPage>
    );
  }
  const Section = SECTIONS[section];
  return (
    <WorkPage wide>
      <div className={styles.layout} data-admin={section}>
        <nav className={styles.side} aria-label={t("sections")}>
          <ul className={styles.sideList}>
            {visible.map((s) => (
              <li key={s.id}>
                <Link href={`/app/work/admin/${s.id}`} className={cx(styles.sideLink, s.id === section && styles.current)} aria-current={s.id === section ? "page" : undefined} data-admin-nav={s.id}>
                  {title(s.id)}
                </Link>
              </li>
            ))}
          </ul>
        </nav>
        <div className={styles.main}>
          <nav aria-label={t("sections")}>
            <ul className={styles.chips}>
              {visible.map((s) => (
                <li key={s.id}>
                  <Link href={`/app/work/admin/${s.id}`} className={cx(styles.chip, s.id === section && styles.current)} aria-current={s.id === section ? "page" : undefined}>
                    {title(s.id)}
                  </Link>
                </li>
              ))}
            </ul>
          </nav>
          <WorkPageHeader title={title(section)} lede={t(`ledes.${section}`)} />
          {Section ? (
            <Suspense fallback={<WorkSkeleton />}>
              <Section />
            </Suspense>
          ) : (
            <p className={styles.muted}>{t("notYet")}</p>
          )}
        </div>
      </div>
    </WorkPage>
  );
}
