// The websites Quarn can sign in to for the user, and how it signs in to each: loaded when the
// dialog opens; a login may be removed, or signed in again by the user in a chat.

import { useCallback, useEffect, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { ProviderLogo } from "../../kit/icons/providers";
import { Modal } from "../../kit/Modal";
import { ErrorNotice, Skeleton } from "../../kit/states";
import { isSocialProvider, readSiteLogins, siteInitial, type SiteLogin } from "./catalogue";
import styles from "./connections.module.css";

const PROVIDER_NAMES = { google: "Google", apple: "Apple", facebook: "Facebook", microsoft: "Microsoft" } as const;

export function SiteLoginsDialog({ onClose, onAdd }: { onClose: () => void; onAdd: () => void }) {
  const t = useTranslations("app.connections.sites");
  const { client, toast, bumpConnections } = useApp();
  const router = useRouter();
  const [logins, setLogins] = useState<SiteLogin[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  const load = useCallback(
    () =>
      client.siteLogins().then(
        (answer) => {
          setLogins(readSiteLogins(answer));
          setError(null);
        },
        (e: unknown) => setError(errorMessage(e)),
      ),
    [client],
  );
  useEffect(() => void load(), [load]);

  const remove = async (l: SiteLogin) => {
    setRemoving(l.id);
    try {
      await client.removeSiteLogin(l.id);
      toast(t("removed", { site: l.site }), "success");
      bumpConnections();
      await load();
    } catch (e) {
      // The list stays as it was.
      toast(errorMessage(e), "error");
    } finally {
      setRemoving(null);
    }
  };

  const signInAgain = (l: SiteLogin) => {
    onClose();
    router.push(`/app?q=${encodeURIComponent(t("signInPrompt", { site: l.site }))}`);
  };

  const method = (m: string) => (m === "password" ? t("password") : isSocialProvider(m) ? t("withProvider", { provider: PROVIDER_NAMES[m] }) : t("inBrowser"));

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={t("title")}
      description={t("lead")}
      footer={
        <>
          <Button onClick={onClose}>{t("close")}</Button>
          <Button variant="primary" onClick={onAdd} data-add-site>
            {t("add")}
          </Button>
        </>
      }
    >
      <div data-site-logins={logins ? "ready" : error ? "error" : "loading"} className={styles.flowBody}>
        {error && <ErrorNotice text={error} onRetry={() => void load()} />}
        {!logins && !error && <Skeleton className={styles.skeletonRow} />}
        {logins && logins.length === 0 && <p className={styles.muted}>{t("empty")}</p>}
        {logins && logins.length > 0 && (
          <ul className={styles.accessList}>
            {logins.map((l) => (
              <li key={l.id} className={styles.siteRow} data-site={l.site}>
                <span className={`${styles.tile} ${styles.tile32}`} aria-hidden="true">
                  {isSocialProvider(l.method) ? <ProviderLogo provider={l.method} size={18} /> : siteInitial(l.site)}
                </span>
                <div className={styles.rowText}>
                  <strong>{l.site}</strong>
                  <p className={styles.muted}>{method(l.method)}</p>
                </div>
                <div className={styles.rowActions}>
                  {l.method !== "password" && (
                    <Button size="sm" onClick={() => signInAgain(l)} data-sign-in-again>
                      {t("signInAgain")}
                    </Button>
                  )}
                  <Button size="sm" variant="quiet" disabled={removing === l.id} onClick={() => void remove(l)} data-remove-site>
                    {t("remove")}
                  </Button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}
