import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { checkCatalogues, findKeyUses, glossaryFindings, inspectMessage, main, pluralCategories } from "./check-messages.mjs";

describe("finding keys in code", () => {
  it("resolves translators to their namespaces, through sub, scopes and inline calls", () => {
    const source = `
      import styles from "app.module";
      const top = "app.nav.items.chat";
      function Page({ ok }: { ok: boolean }) {
        const t = useTranslations("app.desktop");
        const node = t.sub("node");
        const label = useTranslations("app.x")("y");
        clientText("errors.generic", "Something went wrong.");
        return [t("offline.title"), node.rich("connect.line", {}), node.raw("failed"), t(ok ? "a" : "b"),
          t(\`update.\${"ready"}\`), t.has("ignored"), label, dynamic(t)];
      }
      function Other() {
        const t = createTranslator("en", {}, "app.crash");
        return t("retry");
      }
      function Unknown(t: Translator) { return t("not.resolved"); }
    `;
    const uses = findKeyUses(source, "page.tsx").map((u) => `${u.kind} ${u.key} @${u.line}`);
    expect(uses.sort()).toEqual(
      [
        "any app.nav.items.chat @3",
        "namespace app.desktop @5",
        "namespace app.desktop.node @6",
        "namespace app.x @7",
        "text app.x.y @7",
        "text app.lib.errors.generic @8",
        "text app.desktop.offline.title @9",
        "text app.desktop.node.connect.line @9",
        "value app.desktop.node.failed @9",
        "text app.desktop.a @9",
        "text app.desktop.b @9",
        "prefix app.desktop.update. @10",
        "namespace app.crash @13",
        "text app.crash.retry @14",
      ].sort(),
    );
  });
});

describe("inspecting messages", () => {
  it.each([
    ["Hello {name}", [], ["name"]],
    ["{count, plural, one {# file} other {{kind} files}}", [], ["count", "kind"]],
    ["Delete '{name}'?", ["an apostrophe quotes away {name}; write ’ or '' instead"], []],
    ["Use '{' to open", [], []], // quoting a lone brace on purpose
    ["Don''t", ["has no arguments, so '' is shown as two apostrophes"], []],
    ["Broken {count, plural, one {x}", ["does not parse"], []],
    ["Read <b>this</i>", ["has tags that do not open and close in order"], []],
  ])("%s", (text, problems, args) => {
    const found = inspectMessage(text);
    expect(found.problems.map((p) => (p.startsWith("does not parse") ? "does not parse" : p))).toEqual(problems);
    expect([...found.args].sort()).toEqual(args);
  });
});

describe("checking catalogues and code", () => {
  let root = "";
  const write = (path: string, content: unknown) => {
    const full = join(root, path);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, typeof content === "string" ? content : JSON.stringify(content));
  };

  function fixture() {
    root = mkdtempSync(join(tmpdir(), "check-messages-"));
    write("locales/locales.json", [{ code: "en" }, { code: "de" }]);
    write("locales/en/app/desk.json", { title: "Files", count: "{count, plural, one {# file} other {# files}}", list: ["a"] });
    write("locales/en/site/auth.json", { hi: "Hi {name}" });
    write("locales/de/app/desk.json", { title: "Dateien" });
  }

  afterEach(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    root = "";
    vi.restoreAllMocks();
  });

  it("lists what each translation lacks and accepts a clean tree", () => {
    fixture();
    const result = checkCatalogues(join(root, "locales"));
    expect(result.errors).toEqual([]);
    expect(result.missing.get("de")).toEqual(["auth.hi", "app.desk.count", "app.desk.list"]);
  });

  it("reports translation faults", () => {
    fixture();
    write("locales/de/app/desk.json", { title: ["Dateien"], count: "{n, plural, other {# Dateien}}", gone: "Weg" });
    write("locales/de/site/auth.json", { hi: "Hallo <b>{name}</b>" });
    const { errors } = checkCatalogues(join(root, "locales"));
    expect(errors.sort()).toEqual(
      [
        "de: app.desk.gone is not an English key",
        "de: app.desk.title is a list but English has a text",
        "de: app.desk.count drops {count}, which English shows",
        "de: app.desk.count uses {n}, which English does not pass",
        'de: app.desk.count {n} plural lacks "one" (de uses one, other)',
        "de: auth.hi uses <b>, which English does not have",
      ].sort(),
    );
  });

  it("reports catalogue files that are not well-formed", () => {
    fixture();
    write("locales/en/app/desk.extra.json", "{ nope");
    write("locales/en/app/more.json", { n: 3 });
    write("locales/en/app/desk.title.json", { x: "clash" });
    write("locales/en/site/pricing.json", { a: "b" });
    const { errors } = checkCatalogues(join(root, "locales"));
    expect(errors).toHaveLength(4);
    expect(errors.join("\n")).toMatch(/desk\.extra\.json: .*JSON/);
    expect(errors.join("\n")).toMatch(/more\.json: app\.more\.n is neither a text/);
    expect(errors.join("\n")).toMatch(/desk\.title\.json: app\.desk\.title is already a message in en\/app\/desk\.json/);
    expect(errors.join("\n")).toMatch(/"pricing" is not a website namespace/);
  });

  it("fails on keys used in code that English lacks, and passes otherwise", () => {
    fixture();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    write("page.tsx", 'const t = useTranslations("app.desk"); t("title"); t("count"); t.raw("list");');
    write("page.test.tsx", 't("app.not.checked")'); // tests may use made-up keys
    expect(main([], root, join(root, "locales"))).toBe(0);
    write("other.ts", 'const t = useTranslations("app.desk"); t("list"); t("missing"); const k = "app.gone";');
    expect(main(["--list-missing"], root, join(root, "locales"))).toBe(1);
    const reported = error.mock.calls.map((c) => String(c[0]));
    expect(reported).toEqual([
      'error: other.ts:1: message "app.desk.list" is not in the English catalogue',
      'error: other.ts:1: message "app.desk.missing" is not in the English catalogue',
      'error: other.ts:1: key "app.gone" is not in the English catalogue',
      "check-messages: 3 problems",
    ]);
    expect(log.mock.calls.map((c) => String(c[0]))).toContain("de\tapp.desk.count");
  });
});

describe("checking translations", () => {
  let root = "";
  const write = (path: string, content: unknown) => {
    const full = join(root, path);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, JSON.stringify(content));
  };
  const english = {
    title: "Files",
    count: "{count, plural, one {# file} other {# files}}",
    kind: "{kind, select, file {File} folder {Folder} other {Item}}",
    hi: "Hi {name}, read <b>the terms</b>",
    chat: "Open the chat",
    newChat: "New chat",
    brand: "Quarn AI",
    size: "{size} MB",
  };
  const glossary = { register: "du", terms: { chat: { use: "Chat", avoid: ["Unterhaltung"] } } };

  /** A catalogue with English, the stay list, and one translation (which defaults to a clean one). */
  function catalogue(code: string, complete: boolean, translated: Record<string, string>) {
    root = mkdtempSync(join(tmpdir(), "check-translations-"));
    write("locales/locales.json", [{ code: "en" }, { code, complete }]);
    write("locales/stay.json", { keys: [], texts: ["Quarn AI", "MB"] });
    write("locales/en/app/desk.json", english);
    write("locales/en/glossary.json", { terms: { chat: { en: ["chat", "chats"] } } });
    write(`locales/${code}/glossary.json`, glossary);
    write(`locales/${code}/app/desk.json`, translated);
    return checkCatalogues(join(root, "locales"));
  }

  afterEach(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    root = "";
  });

  const de = {
    title: "Dateien",
    count: "{count, plural, one {eine Datei} other {# Dateien}}", // German "one" is 1 alone: a word may say it
    kind: "{kind, select, file {Datei} folder {Ordner} other {Eintrag}}",
    hi: "Hallo {name}, lies <b>die Bedingungen</b>",
    chat: "Öffne den Chat",
    newChat: "Neuer Chat",
    brand: "Quarn AI",
    size: "{size} MB",
  };

  it.each([
    ["a clean German catalogue", "de", {}, []],
    [
      "a Russian plural missing few",
      "ru",
      { count: "{count, plural, one {# файл} many {# файлов} other {# файла}}" },
      ['ru: app.desk.count {count} plural lacks "few" (ru uses few, many, one, other)'],
    ],
    [
      "a Russian one without # (one is 1, 21, 31…)",
      "ru",
      { count: "{count, plural, one {файл} few {# файла} many {# файлов} other {# файла}}" },
      ['ru: app.desk.count {count} plural drops # in its "one" case'],
    ],
    [
      "an Arabic plural missing two",
      "ar",
      { count: "{count, plural, zero {لا ملفات} one {ملف واحد} few {# ملفات} many {# ملفًا} other {# ملف}}" },
      ['ar: app.desk.count {count} plural lacks "two" (ar uses few, many, one, two, zero, other)'],
    ],
    [
      "a Japanese plural with other only",
      "ja",
      { count: "{count, plural, other {# 件のファイル}}" },
      [],
    ],
    ["a dropped {name}", "de", { hi: "Hallo, lies <b>die Bedingungen</b>" }, ["de: app.desk.hi drops {name}, which English shows"]],
    [
      "an extra tag, and a dropped one",
      "de",
      { hi: "Hallo <i>{name}</i>, lies die Bedingungen" },
      ["de: app.desk.hi drops <b>, which English has", "de: app.desk.hi uses <i>, which English does not have"],
    ],
    [
      "a select missing an option, and one with an option English lacks",
      "de",
      { kind: "{kind, select, file {Datei} link {Link} other {Eintrag}}" },
      ['de: app.desk.kind {kind} select lacks "folder"', 'de: app.desk.kind {kind} select has "link", which English does not'],
    ],
    [
      "a select turned into plain text",
      "de",
      { kind: "{kind}" },
      ["de: app.desk.kind has {kind} as a text but English as a select"],
    ],
  ])("%s", (_name, code, changes, errors) => {
    expect(catalogue(code, false, { ...de, ...changes }).errors).toEqual(errors);
  });

  it("reports a missing message, and fails on it once the locale is declared complete", () => {
    const partial: Partial<typeof de> = { ...de };
    delete partial.title;
    expect(catalogue("de", false, partial).errors).toEqual([]);
    rmSync(root, { recursive: true, force: true });
    const result = catalogue("de", true, partial);
    expect(result.errors).toEqual(["de: app.desk.title is missing, and de is declared complete"]);
    expect(result.missing.get("de")).toEqual(["app.desk.title"]);
  });

  it("reports texts identical to English outside the stay words, and fails a complete locale with too many", () => {
    // "Quarn AI", "{size} MB" (stay.json) and "Neuer Chat" aside, only "Files" stays English.
    const result = catalogue("de", false, { ...de, title: "Files", newChat: "New chat", chat: "Open the chat" });
    expect(result.identical.get("de")).toEqual(["app.desk.title", "app.desk.chat", "app.desk.newChat"]);
    expect(result.errors).toEqual([]);
    rmSync(root, { recursive: true, force: true });
    const done = catalogue("de", true, { ...de, title: "Files" });
    expect(done.identical.get("de")).toEqual(["app.desk.title"]);
    expect(done.errors).toEqual([
      'de: 1 of 8 texts are identical to English (more than 5 %); translate them or add the words that stay to stay.json or the glossary\'s "stay"',
    ]);
  });

  it("reports a glossary term translated two ways, and fails on it in a complete locale", () => {
    const twoWays = { ...de, newChat: "Neue Unterhaltung", chat: "Öffne die Sitzung" };
    const notes = catalogue("de", false, twoWays).notes.get("de");
    expect(notes).toEqual([
      'de: app.desk.chat does not use "Chat" for the glossary\'s "chat"',
      'de: app.desk.newChat says "Unterhaltung" for the glossary\'s "chat" (use "Chat")',
    ]);
    rmSync(root, { recursive: true, force: true });
    expect(catalogue("de", true, twoWays).errors).toEqual([
      'de: app.desk.newChat says "Unterhaltung" for the glossary\'s "chat" (use "Chat")',
    ]);
  });

  it("checks each glossary against English's terms", () => {
    root = mkdtempSync(join(tmpdir(), "check-translations-"));
    write("locales/locales.json", [{ code: "en" }, { code: "fr" }]);
    write("locales/en/app/desk.json", english);
    write("locales/en/glossary.json", { terms: { chat: { en: ["chat"] }, run: { en: ["run", "runs"] } } });
    write("locales/fr/glossary.json", { terms: { chat: { use: "discussion" }, agent: { use: "agent" } } });
    expect(checkCatalogues(join(root, "locales")).errors).toEqual([
      'fr/glossary.json: needs a "register" saying how the app addresses the user',
      "fr/glossary.json: lacks the terms run",
      "fr/glossary.json: agent is not a term of en/glossary.json",
    ]);
  });
});

describe("a word the glossary rules out", () => {
  const glossary = (avoid: string) => ({ register: "", stay: [], errors: [], terms: new Map([["computer", { use: "x", forms: ["x"], avoid: [{ word: avoid, low: avoid.toLowerCase() }] }]]) });
  it.each([
    ["ru", "ПК", "Нажмите кнопку", false],
    ["ru", "ПК", "Ваш ПК готов", true],
    ["ru", "компьютер", "на вашем компьютере", true],
    ["de", "Rechner", "Taschenrechner öffnen", false],
    ["ja", "パソコン", "このパソコンで", true],
  ])("%s: %s in “%s” is found: %s", (code, avoid, text, found) => {
    const findings = glossaryFindings(code, ["computer"], text, glossary(avoid) as never);
    expect(findings.some((f) => f.kind === "avoided")).toBe(found);
  });
});

describe("plural categories", () => {
  it.each([
    ["ru", ["few", "many", "one", "other"], [], ["few", "many", "one", "other"]],
    ["ar", ["few", "many", "one", "two", "zero", "other"], ["one", "two", "zero"], ["few", "many", "one", "two", "zero", "other"]],
    ["de", ["one", "other"], ["one"], ["one", "other"]],
    // French "one" is 0 and 1; its "many" (a million) falls back to "other"
    ["fr", ["many", "one", "other"], [], ["one", "other"]],
    ["ja", ["other"], [], ["other"]],
  ])("%s", (code, all, single, required) => {
    const found = pluralCategories(code);
    expect(found.all).toEqual(all);
    expect(found.required).toEqual(required);
    expect([...found.single].sort()).toEqual(single);
  });
});
