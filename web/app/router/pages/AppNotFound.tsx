// An address inside the app that leads nowhere.

import { useTranslations } from "../../../core/i18n/provider";
import { Mascot } from "../../../kit/mascot/Mascot";
import buttons from "../../../kit/Button.module.css";
import { Link } from "../../../core/router/router";
import styles from "./pages.module.css";

export default function AppNotFound() {
  const t = useTranslations("app.common");
  const nav = useTranslations("app.nav.items");
  return (
    <section className={styles.page} data-page="not-found" aria-labelledby="page-title">
      <div className={styles.center}>
        <Mascot state="error" size={112} />
        <h1 id="page-title" className={styles.title}>
          {t.has("notFoundTitle") ? t("notFoundTitle") : "Page not found"}
        </h1>
        <p className={styles.body}>{t("notFound")}</p>
        <Link href="/app" className={`${buttons.button} ${buttons.primary} ${styles.action}`}>
          {t.has("notFoundAction") ? t("notFoundAction") : nav("chat")}
        </Link>
      </div>
    </section>
  );
}
