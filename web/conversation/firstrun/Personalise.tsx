// The first run's question asked again from the settings: what the user wants help with, which
// the starters of a new chat follow. Each choice is saved as it is made.

import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Chip } from "../../kit/Chip";
import { AppIcon } from "../../kit/icons/app";
import { SettingsRow } from "../../kit/page";
import { INTERESTS, onboardingAnswer, onboardingOf, type Onboarding } from "./logic";
import styles from "./firstrun.module.css";

/** The interests with `id` added or removed. */
export const toggledInterest = (interests: readonly string[], id: string): string[] =>
  interests.includes(id) ? interests.filter((i) => i !== id) : [...interests, id];

/** The onboarding to save after a change here; answering here counts as having seen the first run. */
export function personalised(current: Onboarding | null, id: string, now: number): Onboarding {
  const interests = toggledInterest(current?.interests ?? [], id);
  return current?.seenAt ? { seenAt: current.seenAt, interests } : onboardingAnswer(interests, now);
}

export function PersonaliseSetting({ save, busy }: { save: (patch: { onboarding: Onboarding }) => unknown; busy: boolean }) {
  const t = useTranslations("app.firstRun");
  const app = useApp();
  const current = onboardingOf(app.settings);
  const chosen = current?.interests ?? [];
  return (
    // One child of the settings group, so no divider falls between the question and its choices.
    <div>
      <SettingsRow label={t("personalise.label")} hint={t("personalise.hint")} />
      <div className={styles.personalise} role="group" aria-label={t("personalise.label")} aria-busy={busy} data-personalise>
        {INTERESTS.map((id) => {
          const on = chosen.includes(id);
          return (
            <Chip key={id} size="sm" selected={on} aria-pressed={on} data-interest={id} onClick={() => !busy && void save({ onboarding: personalised(current, id, Date.now()) })}>
              {on && <AppIcon name="check" className={styles.check} />}
              {t(`interests.${id}`)}
            </Chip>
          );
        })}
      </div>
    </div>
  );
}
