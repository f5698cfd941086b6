// The notice about this computer's agent helper: what it needs, the one action that fixes it,
// the progress of a pairing, and the pairing card when the code is shown for another device.

import { lazy, Suspense, useEffect, useEffectEvent, useRef, useState, useSyncExternalStore, type HTMLAttributes, type ReactNode, type RefObject } from "react";
import { TOAST_ACTION_MS } from "../../core/session/toasts";
import { Button, IconButton } from "../../kit/Button";
import { CLOSE_MS } from "../../kit/Modal";
import { XIcon } from "../../kit/glyphs";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import type { Translator } from "../../core/i18n/translator";
import { offlineNote, type Need } from "./need";
import { HelperBannerStore, type BannerSnapshot } from "./store";
import { cx } from "../../kit/cx";
import notices from "../overlay/Overlay.module.css";
import styles from "./HelperBanner.module.css";

const PairCard = lazy(() => import("./PairCard"));

export interface HelperBannerProps {
  host: Host;
  /** A chat window. */
  quiet: boolean;
}

/** Nothing without a helper in this application. */
export function HelperBanner({ host, quiet }: HelperBannerProps) {
  if (!host.helper || !host.caps.node) return null;
  return <Banner host={host} quiet={quiet} />;
}

function Banner({ host, quiet }: HelperBannerProps) {
  const [store] = useState(
    () =>
      new HelperBannerStore({
        app: { nodeBundled: host.caps.node, os: host.platform },
        helper: host.helper!,
        removeComputer: () => host.removeThisComputer?.() ?? Promise.resolve(null),
        client: () => import("../../core/client/ambrel").then((m) => m.getAmbrel()).then((a) => a.client),
        quiet,
        onVisibility: host.onVisibility,
      }),
  );
  useEffect(() => store.start(), [store]);
  const s = useSyncExternalStore(store.subscribe, store.get);
  const need = store.need();
  const showCode = useRef<HTMLButtonElement>(null);

  if (!s.signedIn || s.hidden) return null;
  if (quiet && !s.busy && !s.following && !s.card) return null;

  const cancelCard = () => {
    store.cancel();
    // The card gives focus back as it closes; the button that shows a code again takes it.
    setTimeout(() => showCode.current?.focus(), CLOSE_MS + 20);
  };

  return (
    <>
      <Notice store={store} s={s} need={need} showCode={showCode} />
      {s.card && (
        <Suspense fallback={null}>
          <PairCard code={s.card} webUrl={host.runtime?.webUrl ?? host.origin()} onCancel={cancelCard} />
        </Suspense>
      )}
    </>
  );
}

function Notice({ store, s, need, showCode }: { store: HelperBannerStore; s: BannerSnapshot; need: Need | null; showCode: RefObject<HTMLButtonElement | null> }) {
  const t = useTranslations("app.desktop.node");
  const seconds = useRetrySeconds(need, s.readAt);
  const running = s.following;
  const errorText = s.error ? ("key" in s.error ? t(s.error.key) : s.error.text) : null;
  const phase = running && s.phase ? phaseText(t, s.phase) : null;
  const hold = useGoesBy(!need && !errorText && !(running && !s.card) && !!s.approvedBy, () => store.dismissConnected());
  const reconnect = s.alreadyConnected && (
    <Button size="sm" onClick={() => void store.startPairing("auto", true)} disabled={s.busy || running}>
      {t("reconnect")}
    </Button>
  );

  if (need) {
    const { line, action } = needTexts(t, need, seconds);
    const note = errorText ?? phase ?? noteText(t, offlineNote(need, s.computer?.link ?? null));
    const pairable = need.kind === "connect" || need.kind === "revoked";
    return (
      <Frame kind={need.kind === "offline" ? `offline-${need.why}` : need.kind} tone={errorText ? "danger" : "warning"} busy={s.busy || running}>
        <div className={styles.text}>
          <p className={styles.line}>{line}</p>
          {note && (
            <p className={styles.note} data-error={errorText ? true : undefined}>
              {note}
            </p>
          )}
        </div>
        <div className={styles.actions}>
          {reconnect}
          {pairable && (
            <Button
              ref={showCode}
              size="sm"
              variant="quiet"
              data-action="show-code"
              onClick={() => (running && !s.card ? store.cancel() : void store.startPairing("show"))}
              disabled={(s.busy && !running) || !!s.card}
            >
              {running && !s.card ? t("cancel") : t("showCode")}
            </Button>
          )}
          <Button size="sm" variant="primary" data-action="need" onClick={() => void store.act()} disabled={s.busy || running}>
            {action}
          </Button>
          <IconButton size="sm" label={t("notNow")} onClick={() => store.hide()}>
            <XIcon />
          </IconButton>
        </div>
      </Frame>
    );
  }

  if (errorText || (running && !s.card)) {
    return (
      <Frame kind={errorText ? "error" : "pairing"} tone={errorText ? "danger" : "warning"} busy={s.busy || running}>
        <div className={styles.text}>
          <p className={errorText ? styles.line : styles.note}>{errorText ?? phase}</p>
        </div>
        <div className={styles.actions}>
          {reconnect}
          {running && !errorText ? (
            <Button size="sm" variant="quiet" onClick={() => store.cancel()}>
              {t("cancel")}
            </Button>
          ) : (
            <IconButton size="sm" label={t("close")} onClick={() => store.dismissError()}>
              <XIcon />
            </IconButton>
          )}
        </div>
      </Frame>
    );
  }

  if (s.approvedBy) {
    return (
      <Frame kind="connected" tone="success" busy={s.busy} hold={hold}>
        <div className={styles.text}>
          <p className={styles.line}>{t("connectedTo", { account: s.approvedBy })}</p>
          <p className={styles.note}>{t("notYou")}</p>
        </div>
        <div className={styles.actions}>
          <Button size="sm" variant="quiet" onClick={() => void store.disconnect()} disabled={s.busy}>
            {t("disconnect")}
          </Button>
          <IconButton size="sm" label={t("close")} onClick={() => store.dismissConnected()}>
            <XIcon />
          </IconButton>
        </div>
      </Frame>
    );
  }
  return null;
}

function Frame({ kind, tone, busy, hold, children }: { kind: string; tone: "warning" | "danger" | "success"; busy: boolean; hold?: HoldHandlers; children: ReactNode }) {
  return (
    <div className={cx(notices.pill, styles.banner)} data-notice="helper" data-need={kind} data-tone={tone} aria-busy={busy || undefined} role="status" {...hold}>
      <span className={cx(notices.dot, styles.dot)} aria-hidden="true" />
      {children}
    </div>
  );
}

function needTexts(t: Translator, need: Need, seconds: number): { line: string; action: string } {
  switch (need.kind) {
    case "connect":
      return { line: t("connect.line"), action: t("connect.action") };
    case "revoked":
      return { line: t("revoked.line"), action: t("revoked.action") };
    case "enroll":
      return { line: t("enroll.line"), action: t("enroll.action") };
    case "mismatch":
      return { line: t("mismatch.line"), action: t("mismatch.action") };
    case "access":
      return { line: t("access.line"), action: t("access.action") };
    case "offline":
      switch (need.why) {
        case "helper":
          return { line: t("helper.line"), action: t("helper.action") };
        case "retrying":
          return { line: t("retrying.line", { seconds }), action: t("retrying.action") };
        case "unreachable":
          return { line: t("unreachable.line"), action: t("unreachable.action") };
        case "stopped":
          return { line: t("stopped.line"), action: t("stopped.action") };
      }
  }
}

function phaseText(t: Translator, phase: NonNullable<BannerSnapshot["phase"]>): string {
  if (phase === "starting") return t("phase.starting");
  if (phase === "code") return t("phase.code");
  return t("phase.approved");
}

function noteText(t: Translator, note: ReturnType<typeof offlineNote>): string | null {
  if (note === "timedOut") return t("timedOut");
  if (note === "checkConnection") return t("checkConnection");
  return null;
}

type HoldHandlers = Pick<HTMLAttributes<HTMLDivElement>, "onPointerEnter" | "onPointerLeave" | "onFocus" | "onBlur">;

/**
 * A success notice goes by itself, as a toast with an action does, unless the user is pointing at
 * it or working in it; leaving it starts its time again.
 */
function useGoesBy(active: boolean, gone: () => void): HoldHandlers {
  const [held, setHeld] = useState(false);
  const go = useEffectEvent(gone);
  useEffect(() => {
    if (!active || held) return;
    const timer = setTimeout(() => go(), TOAST_ACTION_MS);
    return () => clearTimeout(timer);
  }, [active, held]);
  return {
    onPointerEnter: () => setHeld(true),
    onPointerLeave: () => setHeld(false),
    onFocus: () => setHeld(true),
    onBlur: (e) => {
      if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHeld(false);
    },
  };
}

/** The retry countdown: from the reported seconds, one less each second, never below 1. */
function useRetrySeconds(need: Need | null, readAt: number): number {
  const retryS = need?.kind === "offline" && need.why === "retrying" ? (need.retryS ?? 1) : null;
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (retryS === null) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [retryS, readAt]);
  if (retryS === null) return 0;
  return Math.max(1, retryS - Math.floor(Math.max(0, now - readAt) / 1000));
}
