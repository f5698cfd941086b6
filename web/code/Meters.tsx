// "Remaining": what the product's own agent and each coding agent signed in on this computer
// have left of their most used usage window, and when it resets.

import { useEffect, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { ProgressBar } from "../kit/states";
import { agentName } from "./agents";
import { BAR_TONE } from "./AgentCards";
import { useFactory } from "./FactoryProvider";
import { LOW_REMAINING, resetIn } from "./meters";
import { useAgentUsage } from "./useAgentUsage";
import { useAgentsApi } from "./useAgentsApi";
import styles from "./code.module.css";

export function Meters() {
  const t = useTranslations("app.code.meters");
  const { computer } = useFactory();
  const router = useRouter();
  const api = useAgentsApi();
  const rows = useAgentUsage(api, computer ? "bridge" : "service");
  // Reset times are shown to the minute: one re-render a minute is enough.
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);

  if (!rows || rows.length === 0) return null;
  return (
    <section className={styles.card} data-meters aria-labelledby="meters-title">
      <h2 id="meters-title" className={styles.cardTitle}>
        {t("title")}
      </h2>
      <ul className={styles.meters}>
        {rows.map((m) => {
          const percent = m.fraction === null ? null : 100 - Math.round(m.fraction * 100);
          // Marked low under 20 % left; the colour follows the bar's tone, so both say the same.
          const low = percent !== null && percent < LOW_REMAINING;
          const reset = m.resetsAt ? resetIn(m.resetsAt, now) : null;
          return (
            <li key={m.agent} className={styles.meter} data-meter={m.agent} data-low={low ? "true" : undefined} data-tone={m.tone}>
              <div className={styles.meterHead}>
                <button type="button" className={styles.linkButton} onClick={() => router.push(m.href)}>
                  {agentName(m.agent)}
                </button>
                <span className={styles.spacer} />
                {percent !== null ? (
                  <span className={m.tone === "danger" ? styles.low : m.tone === "warn" ? styles.lowWarn : undefined} data-remaining>
                    {t("left", { pct: percent, window: m.window ?? "" })}
                  </span>
                ) : (
                  <span className={styles.muted}>{t("notReported")}</span>
                )}
              </div>
              {percent !== null && <ProgressBar value={percent / 100} tone={BAR_TONE[m.tone]} label={t("left", { pct: percent, window: m.window ?? "" })} />}
              {reset && <span className={styles.muted}>{t(`resets.${reset.unit}`, reset)}</span>}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
