// Test page for the browser test of messages and locales (i18n.e2e.mjs): a few catalogue
// texts and a language picker, inside the same locale root every window uses.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LOCALES, LOCALE_CODES, LocaleRoot, useLocale, useSetLocale, useTranslations, isLocaleCode } from "../core/i18n";

function Page() {
  const offline = useTranslations("app.desktop.offline");
  const t = useTranslations("app");
  const locale = useLocale();
  const setLocale = useSetLocale();
  return (
    <main>
      <h1 data-testid="title">{offline("title")}</h1>
      <p data-testid="body">{offline("body")}</p>
      <p data-testid="images">{t("chat.composer.imageLimit", { count: 12 })}</p>
      <p data-testid="crash">{t("crash.titleApp")}</p>
      <select
        data-testid="picker"
        aria-label="Language"
        value={locale}
        onChange={(e) => {
          if (isLocaleCode(e.target.value)) setLocale(e.target.value);
        }}
      >
        {LOCALE_CODES.map((code) => (
          <option key={code} value={code}>
            {LOCALES[code].native}
          </option>
        ))}
      </select>
    </main>
  );
}

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <LocaleRoot>
      <Page />
    </LocaleRoot>
  </StrictMode>,
);
