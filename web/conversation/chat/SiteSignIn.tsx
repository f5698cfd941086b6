// The site sign-in the credential dialog hands over: the side panel shows its browser, the ask
// (when the user typed one) goes as a message, and a notice says what to do until "Done".

import { useEffect, useEffectEvent, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { useDockOptional } from "../dock";
import { Button } from "../../kit";
import { SITE_SIGNIN_KEY } from "../../kit/dialogs";
import { BROWSER_HANDOFF } from "../helpers/live-browser";
import styles from "./chat.module.css";

export const SITE_SIGNIN_MAX_AGE_MS = 120_000;

/** The hand-off record, taken out of session storage; null when absent, without a site or too old. */
export function takeSiteSignIn(store: Pick<Storage, "getItem" | "removeItem"> | null, now: number): { site: string; ask: string | null } | null {
  let raw: string | null = null;
  try {
    raw = store?.getItem(SITE_SIGNIN_KEY) ?? null;
    store?.removeItem(SITE_SIGNIN_KEY);
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const r = JSON.parse(raw) as { site?: unknown; ask?: unknown; at?: unknown };
    if (typeof r.site !== "string" || r.site === "") return null;
    if (typeof r.at !== "number" || now - r.at > SITE_SIGNIN_MAX_AGE_MS) return null;
    return { site: r.site, ask: typeof r.ask === "string" && r.ask.trim() ? r.ask : null };
  } catch {
    return null;
  }
}

export function useSiteSignIn(send: (ask: string) => void): { site: string | null; done: () => void } {
  const dock = useDockOptional();
  const [site, setSite] = useState<string | null>(null);
  const show = dock?.show;
  const pick = useEffectEvent(() => {
    let store: Storage | null = null;
    try {
      store = sessionStorage;
    } catch {
      return;
    }
    const record = takeSiteSignIn(store, Date.now());
    if (!record) return;
    show?.("browser");
    if (record.ask) send(record.ask);
    setSite(record.site);
  });
  useEffect(() => {
    // Taken a moment after start, like the event, so the page is in place first.
    const first = setTimeout(() => pick(), 0);
    const onEvent = () => pick();
    // Once the agent hands the sign-in tab over, the tab's own note takes the notice's place.
    const onHandoff = () => setSite(null);
    window.addEventListener(SITE_SIGNIN_KEY, onEvent);
    window.addEventListener(BROWSER_HANDOFF, onHandoff);
    return () => {
      clearTimeout(first);
      window.removeEventListener(SITE_SIGNIN_KEY, onEvent);
      window.removeEventListener(BROWSER_HANDOFF, onHandoff);
    };
  }, []);
  return { site, done: () => setSite(null) };
}

export function SiteSignInNotice({ site, onDone }: { site: string; onDone: () => void }) {
  const t = useTranslations("app");
  return (
    <div className={styles.notice} role="status" data-site-signin={site}>
      <span>{t("modals.credential.social.started", { site })}</span>
      <Button size="sm" variant="primary" onClick={onDone}>
        {t("browser.done")}
      </Button>
    </div>
  );
}
