import { describe, expect, it } from "vitest";
import table from "../../locales/locales.json";
import { LOCALES, LOCALE_CODES, isRtl } from "./locales";
import { localisedPath } from "./paths";
import { chooseLocale, localeFromQuery, matchLocale } from "./resolve";

describe("locale table", () => {
  it("lists the same codes, in the same order, as the pipeline's table", () => {
    expect(table.map((row) => row.code)).toEqual([...LOCALE_CODES]);
  });

  it("writes Arabic, Persian and Hebrew right to left, and nothing else", () => {
    expect(LOCALE_CODES.filter(isRtl)).toEqual(["ar", "fa", "he"]);
    expect(LOCALES.he.script).toBe("hebrew");
  });
});

describe("locale resolution", () => {
  it.each([
    ["fr", "fr"],
    ["PT-br", "pt-BR"],
    ["zh-Hant-HK", "zh-TW"],
    ["zh_hk", "zh-TW"],
    ["zh-TW", "zh-TW"],
    ["zh-Hans", "zh-CN"],
    ["zh", "zh-CN"],
    ["pt-PT", "pt-BR"],
    ["pt", "pt-BR"],
    ["es-419", "es"],
    ["en_GB", "en"],
    ["DE-at", "de"],
    ["xx", null],
    ["", null],
  ])("matchLocale(%j) → %j", (tag, code) => {
    expect(matchLocale(tag)).toBe(code);
  });

  it.each([
    [null, ["pt-PT"], "pt-BR"],
    [null, ["zh-Hant-HK"], "zh-TW"],
    [null, ["es-419", "en"], "es"],
    [null, ["xx"], "en"],
    [null, ["xx", "de-CH"], "de"],
    [null, [], "en"],
    ["ar", ["de"], "ar"], // the stored choice wins
    ["klingon", ["de"], "de"], // an unusable stored value is skipped
  ])("chooseLocale(%j, %j) → %s", (stored, languages, code) => {
    expect(chooseLocale(stored, languages)).toBe(code);
  });

  it("reads the lang query", () => {
    expect(localeFromQuery("?x=1&lang=pt-PT")).toBe("pt-BR");
    expect(localeFromQuery("?lang=xx")).toBeNull();
    expect(localeFromQuery("")).toBeNull();
  });
});

describe("localisedPath", () => {
  it.each([
    ["/pricing?x=1", "fr", "/fr/pricing?x=1"],
    ["/fr/pricing", "en", "/pricing"],
    ["/fr/pricing#top", "de", "/de/pricing#top"],
    ["/pt-br/about", "ja", "/ja/about"],
    ["/", "fr", "/fr"],
    ["/", "en", "/"],
    ["/fr", "en", "/"],
    ["/app/settings", "fr", "/app/settings"],
    ["/app", "fr", "/app"],
    ["/apps", "fr", "/fr/apps"],
    ["/api/x", "fr", "/api/x"],
    ["/.well-known/quarn.json", "fr", "/.well-known/quarn.json"],
    ["/robots.txt", "fr", "/robots.txt"],
    ["/media/logo.webp", "fr", "/media/logo.webp"],
    ["/for/schools", "zh-TW", "/zh-TW/for/schools"],
    ["https://example.com/x", "fr", "https://example.com/x"],
    ["//evil.example/x", "fr", "//evil.example/x"],
    ["pricing", "fr", "pricing"],
  ] as const)("localisedPath(%s, %s) → %s", (path, locale, expected) => {
    expect(localisedPath(path, locale)).toBe(expected);
  });
});
