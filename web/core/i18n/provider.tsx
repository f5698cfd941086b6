import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { loadMessages, type MessageLoader } from "./loader";
import { DEFAULT_LOCALE, isLocaleCode, type LocaleCode } from "./locales";
import { chooseLocale, matchLocale } from "./resolve";
import { LOCALE_CHANGED_EVENT, LOCALE_STORAGE_KEY, applyLocale, browserLanguages, readStoredLocale, storeLocale } from "./storage";
import { createTranslator, type Messages, type Translator } from "./translator";
import { setClientTranslator } from "../client/errors";

interface LocaleState {
  locale: LocaleCode;
  messages: Messages;
  setLocale: (code: LocaleCode) => void;
}

const LocaleContext = createContext<LocaleState | null>(null);
const NO_MESSAGES: Messages = Object.freeze({});

// On a self-hosted service the cloud computer is the user's server, and these views call it so.
const SERVER_ALIASES = Object.freeze({
  "app.chat.devices.cloud": "app.selfHosted.server.label",
  "app.chat.origin.cloud": "app.selfHosted.server.label",
});
let selfHostedProbe: () => boolean = () => false;

/** Tells the translators whether the service is self-hosted (the platform client knows). */
export function setSelfHostedProbe(probe: () => boolean): void {
  selfHostedProbe = probe;
}

export interface LocaleProviderProps {
  locale: LocaleCode;
  messages: Messages;
  onLocaleChange?: (code: LocaleCode) => void;
  children?: ReactNode;
}

export function LocaleProvider({ locale, messages, onLocaleChange, children }: LocaleProviderProps) {
  const value = useMemo<LocaleState>(
    () => ({ locale, messages, setLocale: onLocaleChange ?? (() => {}) }),
    [locale, messages, onLocaleChange],
  );
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

/** A translator for a namespace of the current catalogue, rebuilt when locale or messages change. */
export function useTranslations(namespace = ""): Translator {
  const state = useContext(LocaleContext);
  const locale = state?.locale ?? DEFAULT_LOCALE;
  const messages = state?.messages ?? NO_MESSAGES;
  const aliased = selfHostedProbe();
  return useMemo(
    () => createTranslator(locale, messages, namespace, aliased ? { aliases: SERVER_ALIASES } : {}),
    [locale, messages, namespace, aliased],
  );
}

/** The current locale; English outside a provider. */
export function useLocale(): LocaleCode {
  return useContext(LocaleContext)?.locale ?? DEFAULT_LOCALE;
}

/** Changes the language: the provider's change function, else storing the choice. */
export function useSetLocale(): (code: LocaleCode) => void {
  return useContext(LocaleContext)?.setLocale ?? storeLocale;
}

const choose = () => chooseLocale(readStoredLocale(), browserLanguages());

export interface LocaleRootProps {
  children?: ReactNode;
  /** Where catalogues come from; the build's per-locale chunks by default. */
  loader?: MessageLoader;
}

/**
 * The outermost component of every window: picks the locale from the stored choice and the
 * browser's languages, follows changes made here or in other windows, loads the catalogue
 * (English when that fails), applies the locale to the document, and renders nothing until
 * a catalogue is ready. A change through `useSetLocale` below it stores the choice.
 */
export function LocaleRoot({ children, loader = loadMessages }: LocaleRootProps) {
  const [wanted, setWanted] = useState<LocaleCode>(choose);
  const [shown, setShown] = useState<{ locale: LocaleCode; messages: Messages } | null>(null);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === LOCALE_STORAGE_KEY || event.key === null) setWanted(matchLocale(event.newValue) ?? choose());
    };
    const onChanged = (event: Event) => {
      const code: unknown = (event as CustomEvent<unknown>).detail;
      setWanted(isLocaleCode(code) ? code : choose());
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener(LOCALE_CHANGED_EVENT, onChanged);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener(LOCALE_CHANGED_EVENT, onChanged);
    };
  }, []);

  useEffect(() => {
    let live = true;
    loader(wanted)
      .then(
        (messages) => ({ locale: wanted, messages }),
        async (err: unknown) => {
          console.error(`[i18n] could not load the "${wanted}" catalogue; showing English`, err);
          return { locale: DEFAULT_LOCALE, messages: await loader(DEFAULT_LOCALE) };
        },
      )
      .then(
        (next) => {
          if (!live) return;
          applyLocale(next.locale);
          // Texts made inside the platform client (errors, tool labels) follow the same language.
          setClientTranslator(createTranslator(next.locale, next.messages, "app.lib"), next.locale);
          setShown(next);
        },
        (err: unknown) => console.error("[i18n] could not load the English catalogue", err),
      );
    return () => {
      live = false;
    };
  }, [wanted, loader]);

  const setLocale = useCallback((code: LocaleCode) => storeLocale(code), []);
  if (!shown) return null;
  return (
    <LocaleProvider locale={shown.locale} messages={shown.messages} onLocaleChange={setLocale}>
      {children}
    </LocaleProvider>
  );
}
