// The notices above every page of a desktop window, each in its own boundary so that a broken
// notice disappears instead of taking the window with it.

import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { HelperBanner } from "../banner/HelperBanner";
import { ErrorBoundary } from "../crash/ErrorBoundary";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import buttons from "../../kit/Button.module.css";
import { IconButton } from "../../kit/Button";
import { AppIcon } from "../../kit/icons/app";
import { useNoticePlace } from "../../kit/notice-place";
import type { Notices } from "./notices";
import styles from "./Overlay.module.css";

const LEAVE_MS = 200;

export interface OverlayProps {
  host: Host;
  notices: Notices;
  /** A chat window rather than the main window. */
  secondary: boolean;
}

export function Overlay({ host, notices, secondary }: OverlayProps) {
  const t = useTranslations("app.shell");
  const place = useNoticePlace();
  const floating = useRef<HTMLDivElement>(null);
  // One element holds the notices wherever they show, so that moving to another page's place
  // keeps their state (a notice closed stays closed).
  const [holder] = useState(() => {
    const el = document.createElement("div");
    el.className = styles.holder ?? "";
    return el;
  });
  useLayoutEffect(() => {
    (place ?? floating.current)?.append(holder);
  }, [place, holder]);
  return (
    <>
      {/* Only while no page or frame offers a place (the first paint, the offline gate). */}
      <div ref={floating} className={styles.floating} hidden={place !== null} />
      {createPortal(
        <div className={styles.region} role="region" aria-label={t("notices")}>
          <ErrorBoundary name="keychain-pill" fallback={null}>
            <KeychainPill notices={notices} />
          </ErrorBoundary>
          <ErrorBoundary name="update-pill" fallback={null}>
            <UpdatePill host={host} notices={notices} />
          </ErrorBoundary>
          <ErrorBoundary name="node-banner" fallback={null}>
            <HelperBanner host={host} quiet={secondary} />
          </ErrorBoundary>
        </div>,
        holder,
      )}
    </>
  );
}

function KeychainPill({ notices }: { notices: Notices }) {
  const t = useTranslations("app.lib.desktop");
  const { keychainWait, keyringMissing } = useSyncExternalStore(notices.subscribe, notices.get);
  // Said once a run: the next start tries the keyring again.
  if (keyringMissing)
    return (
      <div className={styles.pill} data-notice="keyring-missing" role="status">
        <span className={styles.dot} aria-hidden="true" />
        <span className={styles.text}>{t("keyringMissing")}</span>
        <IconButton label={t("keyringMissingClose")} size="sm" onClick={() => notices.closeKeyringMissing()}>
          <AppIcon name="x" />
        </IconButton>
      </div>
    );
  if (!keychainWait) return null;
  return (
    <div className={styles.pill} data-notice="keychain" role="status">
      <span className={styles.dot} aria-hidden="true" />
      <span className={styles.text}>{t("keychainWait")}</span>
    </div>
  );
}

function UpdatePill({ host, notices }: { host: Host; notices: Notices }) {
  const t = useTranslations("app.desktop.update");
  const common = useTranslations("app.common");
  const { update } = useSyncExternalStore(notices.subscribe, notices.get);
  const [dismissed, setDismissed] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setDismissed(true), LEAVE_MS);
    return () => clearTimeout(timer);
  }, [leaving]);

  if (!update || dismissed || !host.updater) return null;
  const install = () => {
    setBusy(true);
    setFailure(null);
    host.updater!.install().then(
      () => setBusy(false),
      (err: unknown) => {
        setBusy(false);
        setFailure(err instanceof Error ? err.message : String(err));
      },
    );
  };
  return (
    <div className={styles.pill} data-notice="update" data-leaving={leaving || undefined} role="status">
      <span className={styles.text}>{failure === null ? t("ready", { version: update }) : <span title={failure}>{common("somethingWrong")}</span>}</span>
      <button type="button" className={`${buttons.button} ${buttons.primary} ${buttons.small}`} onClick={install} disabled={busy} aria-busy={busy}>
        {t("restart")}
      </button>
      <button type="button" className={`${buttons.button} ${buttons.quiet} ${buttons.small}`} onClick={() => setLeaving(true)}>
        {t("later")}
      </button>
    </div>
  );
}
