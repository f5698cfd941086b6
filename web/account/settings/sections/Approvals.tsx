// Approvals: how the agent asks (the three review modes, capped by the organisation's ceiling)
// and what is always blocked.

import type { ReactNode } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import type { Translator } from "../../../core/i18n/translator";
import { useApp } from "../../../core/session/context";
import { AppIcon } from "../../../kit/icons";
import { Group, PageSection } from "../../../kit/page";
import { useCurrentOrg } from "../../../work";
import type { SectionProps } from "../save";
import { AutoModeBlock } from "./AutoMode";
import styles from "../settings.module.css";

export const REVIEW_MODES = ["manual", "smart", "auto"] as const;
export type ReviewMode = (typeof REVIEW_MODES)[number];
const MODE_ICONS = { manual: "shield", smart: "sparkle", auto: "bolt" } as const satisfies Record<ReviewMode, string>;
export const REVIEW_FLOORS = ["money", "password", "delete"] as const;

/** Label, short name and description of each review mode. */
export function localisedReviewModes(t: Translator): Record<ReviewMode, { label: string; short: string; description: string }> {
  const of = (m: ReviewMode) => ({ label: t(`modes.${m}.label`), short: t(`modes.${m}.short`), description: t(`modes.${m}.description`) });
  return { manual: of("manual"), smart: of("smart"), auto: of("auto") };
}

const rank = (m: unknown) => REVIEW_MODES.indexOf(m as ReviewMode);

/** The organisation's loosest allowed mode, when it sets one below auto. */
export function ceilingOf(orgSettings: Readonly<Record<string, unknown>> | undefined): ReviewMode | null {
  const c = orgSettings?.reviewModeCeiling;
  return c === "manual" || c === "smart" ? c : null;
}

export function ApprovalsSection({ saver, goTo }: SectionProps) {
  const t = useTranslations("app.settings.approvals");
  const app = useApp();
  const org = useCurrentOrg().cur;
  const modes = localisedReviewModes(t);
  const current = (REVIEW_MODES as readonly string[]).includes(String(app.settings?.reviewMode)) ? (app.settings!.reviewMode as ReviewMode) : "manual";
  const ceiling = ceilingOf(org?.settings);
  const choose = (mode: ReviewMode) => {
    if (mode === current) return;
    void saver.save("reviewMode", { reviewMode: mode }, { success: t("saved", { mode: modes[mode].label }), refreshInstance: true });
  };
  const busy = saver.busy.has("reviewMode");
  const autoLink = (chunks: ReactNode[]) => (
    <a href="#auto-mode" onClick={(e) => { e.preventDefault(); goTo("auto-mode"); }}>{chunks}</a>
  );
  return (
    <>
      <div id="review">
        <PageSection title={t("title")} description={REVIEW_MODES.map((m) => `${modes[m].short}: ${modes[m].description}`).join(" ")}>
          {ceiling && org && (
            <p className={styles.muted} data-ceiling>
              {t(rank(current) > rank(ceiling) ? "ceilingOverride" : "ceiling", { org: org.org.name, mode: modes[ceiling].label })}
            </p>
          )}
          <fieldset className={styles.radios} aria-busy={busy} aria-label={t("title")} data-review-modes>
            {REVIEW_MODES.map((m) => {
              const looser = ceiling !== null && rank(m) > rank(ceiling) && m !== current;
              return (
                <label key={m} className={styles.radio} title={looser ? t("looser") : undefined} data-review-mode={m}>
                  <input type="radio" name="reviewMode" value={m} checked={current === m} disabled={looser || busy} onChange={() => choose(m)} />
                  <AppIcon name={MODE_ICONS[m]} size={18} className={styles.modeIcon} />
                  <span className={styles.stack}>
                    <span>{modes[m].label}</span>
                    <span className={styles.muted}>{modes[m].description}</span>
                  </span>
                </label>
              );
            })}
          </fieldset>
        </PageSection>
      </div>
      <PageSection title={t("floorsTitle")}>
        <Group>
          <details className={styles.floors}>
            <summary>{t("floorsCount", { count: REVIEW_FLOORS.length })}</summary>
            <ul>
              {REVIEW_FLOORS.map((f) => (
                <li key={f}>{t(`floors.${f}`)}</li>
              ))}
            </ul>
          </details>
          <p className={styles.note}>{t.rich("everythingElse", { a: autoLink })}</p>
        </Group>
      </PageSection>
      <AutoModeBlock />
    </>
  );
}
