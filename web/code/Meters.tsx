// "Remaining": what each coding agent on this computer has left of its most used usage window.

import { useEffect, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { ProgressBar } from "../kit/states";
import { agentName } from "./agents";
import { useFactory } from "./FactoryProvider";
import { metersFrom, remainingOf, resetIn, type AgentMeter } from "./meters";
import styles from "./code.module.css";

export function Meters() {
  const t = useTranslations("app.code.meters");
  const { fx, computer } = useFactory();
  const [meters, setMeters] = useState<AgentMeter[] | null>(null);
  // Reset times are shown to the minute: one re-render a minute is enough.
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    if (!computer) return;
    let live = true;
    fx.op("usage.meters").then(
      (m) => live && setMeters(metersFrom(m)),
      () => live && setMeters([]),
    );
    return () => {
      live = false;
    };
  }, [fx, computer]);

  if (!computer || !meters || meters.length === 0) return null;
  return (
    <section className={styles.card} data-meters aria-labelledby="meters-title">
      <h2 id="meters-title" className={styles.cardTitle}>
        {t("title")}
      </h2>
      <ul className={styles.meters}>
        {meters.map((m) => {
          const left = remainingOf(m);
          const reset = left?.resetsAt ? resetIn(left.resetsAt, now) : null;
          return (
            <li key={m.agent} className={styles.meter} data-meter={m.agent} data-low={left?.low ? "true" : undefined}>
              <div className={styles.meterHead}>
                <strong>{agentName(m.agent)}</strong>
                <span className={styles.spacer} />
                {left ? (
                  <span className={left.low ? styles.low : undefined} data-remaining>
                    {t("left", { pct: left.percent, window: left.window })}
                  </span>
                ) : (
                  <span className={styles.muted}>{t("notReported")}</span>
                )}
              </div>
              {left && <ProgressBar value={left.percent / 100} tone={left.low ? "danger" : "accent"} label={t("left", { pct: left.percent, window: left.window })} />}
              {reset && <span className={styles.muted}>{t(`resets.${reset.unit}`, reset)}</span>}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
