// Holds the window back until the service has answered once, with a calm screen and retries
// while it cannot be reached.

import { useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import buttons from "../../kit/Button.module.css";
import { GateModel } from "./gate";
import styles from "./OfflineGate.module.css";

export interface OfflineGateProps {
  probe: () => Promise<boolean>;
  /** A further action on the gate screen (the chosen server, when self-hosted). */
  extra?: ReactNode;
  children?: ReactNode;
}

export function OfflineGate({ probe, extra, children }: OfflineGateProps) {
  const [model] = useState(() => new GateModel(probe));
  const { phase, probing } = useSyncExternalStore(model.subscribe, model.get);

  useEffect(() => {
    model.check();
    const nudge = () => model.check();
    const onVisible = () => document.visibilityState === "visible" && model.check();
    window.addEventListener("online", nudge);
    window.addEventListener("focus", nudge);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("online", nudge);
      window.removeEventListener("focus", nudge);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [model]);

  if (phase === "checking") return null;
  if (phase === "online") return <>{children}</>;
  return <GateScreen back={phase === "back"} probing={probing} onRetry={model.check} extra={extra} />;
}

function GateScreen({ back, probing, onRetry, extra }: { back: boolean; probing: boolean; onRetry: () => void; extra?: ReactNode }) {
  const t = useTranslations("app.desktop.offline");
  return (
    <section className={`gate ${styles.gate}`} data-phase={back ? "back" : "offline"} role="alert" aria-live="polite">
      <div className={styles.card}>
        <Mascot state={back ? "done" : "error"} size={120} />
        <h1 className={styles.title}>{back ? t("back") : t("title")}</h1>
        <p className={styles.body}>{t("body")}</p>
        <div className={styles.actions}>
          <button type="button" className={`${buttons.button} ${buttons.primary}`} onClick={onRetry} disabled={probing || back}>
            {probing ? t("trying") : t("retry")}
          </button>
          {!back && extra}
        </div>
      </div>
    </section>
  );
}
