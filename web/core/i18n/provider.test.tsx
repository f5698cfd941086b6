// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { createMessageLoader, loadMessages, type CatalogueLoaders } from "./loader";
import type { LocaleCode } from "./locales";
import { clientLocale, clientText } from "../client/errors";
import { LocaleProvider, LocaleRoot, setSelfHostedProbe, useLocale, useSetLocale, useTranslations } from "./provider";
import { LOCALE_CHANGED_EVENT, readStoredLocale, storeLocale, takeLocaleFromAddress } from "./storage";
import type { Messages } from "./translator";
import type { CatalogueTree } from "../../locales/pipeline.mjs";
import { flatten } from "../../scripts/check-messages.mjs";

const catalogues: Record<string, { app: Messages; site: Messages }> = {
  en: { app: { page: { title: "Files", more: "More" } }, site: { brand: { tagline: "Hi" } } },
  de: { app: { page: { title: "Dateien" }, lib: { errors: { generic: "Etwas ist schiefgelaufen." } } }, site: {} },
  ar: { app: { page: { title: "الملفات" } }, site: {} },
};

/** Fake build chunks that count their loads; "fr" fails to load. */
function fakeLoaders() {
  const loads: string[] = [];
  const loaders: Record<string, { app: () => Promise<{ default: Messages }>; site: () => Promise<{ default: Messages }> }> = {};
  for (const code of ["en", "de", "ar", "fr"]) {
    const file = (kind: "app" | "site") => async () => {
      loads.push(`${code}/${kind}`);
      const entry = catalogues[code];
      if (!entry) throw new Error(`chunk ${code}/${kind} failed`);
      return { default: entry[kind] };
    };
    loaders[code] = { app: file("app"), site: file("site") };
  }
  return { loads, loaders: loaders as CatalogueLoaders };
}

function clearCookies() {
  for (const part of document.cookie.split(";")) {
    const name = part.split("=")[0]?.trim();
    if (name) document.cookie = `${name}=; path=/; max-age=0`;
  }
}

describe("catalogue loading", () => {
  it("loads each locale's two files once, on demand, over English", async () => {
    const { loads, loaders } = fakeLoaders();
    const load = createMessageLoader(loaders);
    const de = await load("de");
    expect(de).toEqual({ brand: { tagline: "Hi" }, app: { page: { title: "Dateien", more: "More" }, lib: catalogues.de!.app.lib } });
    await load("de");
    await load("en");
    expect(loads.sort()).toEqual(["de/app", "de/site", "en/app", "en/site"]);
  });

  it("fails the whole locale when one file fails, and tries again next time", async () => {
    const { loads, loaders } = fakeLoaders();
    const load = createMessageLoader(loaders);
    await expect(load("fr")).rejects.toThrow("chunk fr/");
    await expect(load("fr")).rejects.toThrow("chunk fr/");
    expect(loads.filter((l) => l === "fr/app")).toHaveLength(2);
  });

  it("builds every locale's catalogue from the pipeline's chunks, falling back to English", async () => {
    const en = await loadMessages("en");
    const he = await loadMessages("he");
    expect(Object.keys(en).sort()).toEqual(["app", "auth", "brand", "browserSetup", "brandMark", "common", "copy"].sort());
    // Every English key is there in Hebrew (a text Hebrew lacked would be English's), in Hebrew.
    const keys = (m: Messages) => [...flatten(m as CatalogueTree).leaves.keys()];
    expect(keys(he)).toEqual(keys(en));
    expect((he.app as Messages).crash).not.toEqual((en.app as Messages).crash);
    const fr = await loadMessages("fr");
    expect((fr.app as Messages).crash).not.toEqual((en.app as Messages).crash);
  });
});

describe("locale storage", () => {
  beforeEach(() => {
    localStorage.clear();
    clearCookies();
  });

  it("stores the choice in local storage and the cookie, then announces it", () => {
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(LOCALE_CHANGED_EVENT, listener);
    storeLocale("pt-BR");
    window.removeEventListener(LOCALE_CHANGED_EVENT, listener);
    expect(localStorage.getItem("quarn:locale")).toBe("pt-BR");
    expect(document.cookie).toContain("ferolt-locale=pt-BR");
    expect(seen).toEqual(["pt-BR"]);
  });

  it("reads the cookie when local storage has nothing, and survives a throwing storage", () => {
    document.cookie = "ferolt-locale=ja; path=/";
    expect(readStoredLocale()).toBe("ja");
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readStoredLocale()).toBe("ja");
    storeLocale("ko");
    expect(readStoredLocale()).toBe("ko");
    get.mockRestore();
    set.mockRestore();
  });

  it("takes a lang query from the address, stores it and removes it", () => {
    window.history.replaceState(null, "", "/signin?next=%2Fapp&lang=zh-Hant-HK#x");
    expect(takeLocaleFromAddress()).toBe("zh-TW");
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/signin?next=%2Fapp#x");
    expect(readStoredLocale()).toBe("zh-TW");
    expect(takeLocaleFromAddress()).toBeNull();
  });
});

describe("LocaleRoot", () => {
  beforeEach(() => {
    localStorage.clear();
    clearCookies();
  });
  afterEach(() => setSelfHostedProbe(() => false));
  const dom = testDom();

  function Page() {
    const t = useTranslations("app.page");
    const setLocale = useSetLocale();
    return (
      <button data-locale={useLocale()} onClick={() => setLocale("ar")}>
        {t("title")} / {t("more")}
      </button>
    );
  }

  const settle = () => act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });

  it("renders nothing until the catalogue is ready, then follows every change", async () => {
    const { loaders } = fakeLoaders();
    localStorage.setItem("quarn:locale", "de");
    dom.render(<LocaleRoot loader={createMessageLoader(loaders)}><Page /></LocaleRoot>);
    expect(dom.container.textContent).toBe("");
    await settle();
    expect(dom.container.textContent).toBe("Dateien / More");
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["de", "ltr"]);
    // The platform client's own texts follow.
    expect([clientLocale(), clientText("errors.generic", "Something went wrong.")]).toEqual(["de", "Etwas ist schiefgelaufen."]);

    // a change made in this window, through the provider
    act(() => dom.container.querySelector("button")?.click());
    await settle();
    expect(dom.container.textContent).toBe("الملفات / More");
    expect(document.documentElement.dir).toBe("rtl");
    expect(document.documentElement.dataset.script).toBe("arabic");
    expect(localStorage.getItem("quarn:locale")).toBe("ar");

    // a change made in another window arrives as a storage event
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "quarn:locale", newValue: "en" }));
    });
    await settle();
    expect(dom.container.textContent).toBe("Files / More");
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["en", "ltr"]);
  });

  it("shows English when the chosen catalogue fails to load", async () => {
    const { loaders } = fakeLoaders();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("quarn:locale", "fr");
    dom.render(<LocaleRoot loader={createMessageLoader(loaders)}><Page /></LocaleRoot>);
    await settle();
    expect(dom.container.textContent).toBe("Files / More");
    expect(dom.container.querySelector("button")?.dataset.locale).toBe("en");
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("calls the cloud computer the server on a self-hosted service", () => {
    const messages: Messages = {
      app: { chat: { origin: { cloud: "Quarn cloud" } }, selfHosted: { server: { label: "Server" } } },
    };
    function Origin() {
      const chat = useTranslations("app.chat");
      return <>{[useTranslations("app.chat.origin")("cloud"), chat.sub("origin")("cloud")].join("|")}</>;
    }
    const render = (code: LocaleCode) =>
      dom.render(<LocaleProvider locale={code} messages={messages}><Origin /></LocaleProvider>);
    render("en");
    expect(dom.container.textContent).toBe("Quarn cloud|Quarn cloud");
    setSelfHostedProbe(() => true);
    render("de");
    expect(dom.container.textContent).toBe("Server|Server");
  });
});
