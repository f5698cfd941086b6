// The stand-in for a page that is not built yet: which page it is, and that it is on its way.

import { useTranslations } from "../../../core/i18n/provider";
import { Mascot } from "../../../kit/mascot/Mascot";
import styles from "./pages.module.css";

export type NavArea =
  | "chat"
  | "code"
  | "tasks"
  | "calendar"
  | "agents"
  | "automations"
  | "files"
  | "connections"
  | "work"
  | "memory"
  | "devices"
  | "activity"
  | "payments"
  | "settings"
  | "signIn"
  | "approvals";

function ComingSoon({ area }: { area: NavArea }) {
  const nav = useTranslations("app.nav.items");
  const t = useTranslations("app.shell.coming");
  const title = area === "signIn" || area === "approvals" ? t(area) : nav(area);
  return (
    <section className={styles.page} data-page={area} aria-labelledby="page-title">
      <div className={styles.center}>
        <Mascot pose="build" size={96} />
        <h1 id="page-title" className={styles.title}>
          {title}
        </h1>
        <span className={styles.badge}>{t("badge")}</span>
        <p className={styles.body}>{t("body")}</p>
      </div>
    </section>
  );
}

/** The placeholder of one area, as a page component. */
export function comingSoon(area: NavArea) {
  const Page = () => <ComingSoon area={area} />;
  Page.displayName = `ComingSoon(${area})`;
  return Page;
}
