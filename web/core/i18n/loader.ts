import { loaders as builtLoaders } from "virtual:quarn-messages";
import { DEFAULT_LOCALE, type LocaleCode } from "./locales";
import { mergeMessages, type Messages } from "./translator";

type Module = Promise<{ default: Messages }>;
/** Per locale, the two catalogue files: the application's and the website's. */
export type CatalogueLoaders = Readonly<Record<string, { app: () => Module; site: () => Module }>>;

export type MessageLoader = (locale: LocaleCode) => Promise<Messages>;

/**
 * A catalogue loader: one locale's catalogue is {…website namespaces, app}; any locale other
 * than English is laid over English so a message it lacks falls back to the English text.
 * Each locale is loaded once; a failed load is forgotten so a later call tries again.
 */
export function createMessageLoader(loaders: CatalogueLoaders): MessageLoader {
  const cache = new Map<LocaleCode, Promise<Messages>>();

  const loadOne = async (locale: LocaleCode): Promise<Messages> => {
    const files = loaders[locale];
    if (!files) throw new Error(`no catalogue for locale "${locale}"`);
    const [site, app] = await Promise.all([files.site(), files.app()]);
    return { ...site.default, app: app.default };
  };

  const load: MessageLoader = (locale) => {
    let pending = cache.get(locale);
    if (!pending) {
      pending =
        locale === DEFAULT_LOCALE
          ? loadOne(locale)
          : Promise.all([load(DEFAULT_LOCALE), loadOne(locale)]).then(([en, own]) => mergeMessages(en, own));
      cache.set(locale, pending);
      pending.catch(() => {
        if (cache.get(locale) === pending) cache.delete(locale);
      });
    }
    return pending;
  };
  return load;
}

/** Loads a locale's catalogue from the build's per-locale chunks. */
export const loadMessages: MessageLoader = createMessageLoader(builtLoaders as CatalogueLoaders);
