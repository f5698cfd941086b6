// A web page kept beside the chat, in a sandboxed frame. Pages that refuse frames (a policy
// violation, nothing loaded after 10 s, or a site known to refuse) show a way to open them in a
// browser instead. The desktop's policy lets no ordinary site into a frame, so there the section
// always offers "Open in browser".

import { useEffect, useRef, useState, type FormEvent } from "react";
import { currentHostOrNull } from "../../../core/host";
import { useTranslations } from "../../../core/i18n/provider";
import { Button } from "../../../kit/Button";
import { TextInput } from "../../../kit/controls";
import { LiveGlyph } from "../../../kit/icons/live";
import { openExternalSafe } from "../../../kit/safe-url";
import { useWorkspace } from "../provider";
import type { DockSectionProps } from "../SidePanel";
import { checkAddress, FRAME_SANDBOX, isSearchHost, urlHost, watchFrame, type FrameState, type FrameWatch } from "./logic";
import styles from "./sections.module.css";

const inDesktop = () => currentHostOrNull()?.kind === "desktop";
const ownOrigin = () => (typeof location === "undefined" ? null : location.origin);

function openOutside(url: string) {
  const host = currentHostOrNull();
  if (host?.kind === "desktop") void host.openExternal(url).catch(() => {});
  else openExternalSafe(url);
}

export function WebSection({ panel }: DockSectionProps) {
  const t = useTranslations("app.dock.web");
  const layout = useWorkspace();
  const [draft, setDraft] = useState(panel.url ?? "");
  const [error, setError] = useState<string | null>(null);
  const url = panel.url ?? null;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const check = checkAddress(draft, ownOrigin());
    if (!check.ok) {
      setError(check.reason === "own" ? t("own") : t("invalid"));
      return;
    }
    setError(null);
    layout.updatePanel(panel.id, { url: check.url, title: urlHost(check.url) });
  };

  return (
    <div className={styles.web} data-web-section="">
      <form className={styles.address} onSubmit={submit}>
        <TextInput value={draft} onChange={(e) => setDraft(e.target.value)} placeholder={t("placeholder")} aria-label={t("address")} aria-invalid={error !== null} data-web-address="" />
        <Button type="submit">
          {t("go")}
        </Button>
      </form>
      {error && (
        <p className={styles.error} role="alert">
          {error} {t("example")}
        </p>
      )}
      {url && <PageFrame key={url} url={url} />}
    </div>
  );
}

function PageFrame({ url }: { url: string }) {
  const t = useTranslations("app.dock.web");
  const desktop = inDesktop();
  const [state, setState] = useState<FrameState>(() => (desktop || isSearchHost(url) ? "blocked" : "loading"));
  const watch = useRef<FrameWatch | null>(null);
  const loadedEarly = useRef(false);

  useEffect(() => {
    const w = watchFrame(url, setState, { framesAllowed: !desktop });
    watch.current = w;
    if (loadedEarly.current) w.loaded();
    const onViolation = (e: SecurityPolicyViolationEvent) => {
      if (/^(frame|child)-src/.test(e.effectiveDirective || e.violatedDirective)) w.violation(e.blockedURI);
    };
    document.addEventListener("securitypolicyviolation", onViolation);
    return () => {
      w.stop();
      document.removeEventListener("securitypolicyviolation", onViolation);
    };
  }, [url, desktop]);

  if (state === "blocked") {
    return (
      <div className={styles.blocked} data-web-blocked="">
        <LiveGlyph name="alert" className={styles.blockedIcon} />
        <p className={styles.blockedTitle}>{t("blocked")}</p>
        <p className={styles.meta}>{urlHost(url)}</p>
        <Button variant="primary" size="sm" onClick={() => openOutside(url)} data-web-open="">
          <LiveGlyph name="external" /> {desktop ? t("openBrowser") : t("openTab")}
        </Button>
      </div>
    );
  }
  return (
    <div className={styles.frameBox} data-web-frame={state}>
      <iframe
        className={styles.frame}
        src={url}
        title={t("frameTitle", { host: urlHost(url) })}
        sandbox={FRAME_SANDBOX}
        referrerPolicy="no-referrer"
        onLoad={() => {
          loadedEarly.current = true;
          watch.current?.loaded();
        }}
      />
      <button type="button" className={styles.frameOpen} onClick={() => openOutside(url)}>
        <LiveGlyph name="external" /> {t("openTab")}
      </button>
    </div>
  );
}
