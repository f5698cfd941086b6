import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { checkCatalogues, findKeyUses, inspectMessage, main } from "./check-messages.mjs";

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
        "de: app.desk.count uses {n}, which English does not pass",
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
