// Appearance: the theme (applied at once), the language and the time zone.

import { useEffect, useId, useState } from "react";
import { isLocaleCode, LOCALE_CODES, LOCALES } from "../../../core/i18n/locales";
import { useLocale, useSetLocale, useTranslations } from "../../../core/i18n/provider";
import { useApp } from "../../../core/session/context";
import { Segmented } from "../../../kit/controls";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { getTheme, onThemeChoice, setTheme, type ThemeChoice } from "../../../kit/theme";
import { PersonaliseSetting } from "../../../conversation";
import type { SectionProps } from "../save";
import styles from "../settings.module.css";

export function AppearanceSection({ saver }: SectionProps) {
  const t = useTranslations("app.settings.appearance");
  const app = useApp();
  const locale = useLocale();
  const setLocale = useSetLocale();
  const [theme, setShown] = useState<ThemeChoice>(getTheme);
  useEffect(() => onThemeChoice(() => setShown(getTheme())), []);
  const languageId = useId();
  const zone = typeof app.settings?.timeZone === "string" && app.settings.timeZone ? app.settings.timeZone : "—";
  return (
    <PageSection title={t("title")}>
      <Group>
        <SettingsRow label={t("theme")} hint={t("themeHint")}>
          <Segmented<ThemeChoice>
            label={t("theme")}
            value={theme}
            onChange={(v) => {
              setTheme(v);
              setShown(v);
            }}
            options={[
              { value: "light", label: t("light") },
              { value: "dark", label: t("dark") },
              { value: "system", label: t("system") },
            ]}
          />
        </SettingsRow>
        <PersonaliseSetting busy={saver.busy.has("onboarding")} save={(patch) => saver.save("onboarding", patch)} />
        <div id="language">
          <SettingsRow label={t("language")} htmlFor={languageId}>
            <select id={languageId} className={styles.select} value={locale} onChange={(e) => isLocaleCode(e.target.value) && setLocale(e.target.value)} data-language>
              {LOCALE_CODES.map((code) => (
                <option key={code} value={code}>
                  {LOCALES[code].native}
                </option>
              ))}
            </select>
          </SettingsRow>
        </div>
        <SettingsRow label={t("timeZone")} hint={t("timeZoneHint")}>
          <span data-time-zone>{zone}</span>
        </SettingsRow>
      </Group>
    </PageSection>
  );
}
