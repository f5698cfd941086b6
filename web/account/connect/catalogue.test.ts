import { describe, expect, it } from "vitest";
import { categoryOf, connectionsOnline, connectQuery, deviceCodePeriod, groupOf, localiseConnector, matchesSearch, normaliseShop, readConnection, searchTerms, siteInitial, tokenLabel, type Connection } from "./catalogue";

const rec = (raw: Record<string, unknown>): Connection => readConnection({ name: "X", ...raw })!;

describe("the Shopify store as typed", () => {
  it.each([
    ["acme", "acme.myshopify.com"],
    ["ACME", "acme.myshopify.com"],
    ["  Acme.myshopify.com ", "acme.myshopify.com"],
    ["https://acme.myshopify.com/admin/settings?x=1", "acme.myshopify.com"],
    ["-acme", null],
    ["acme.example.com", null],
    ["", null],
    ["a".repeat(62), null],
  ])("%s → %s", (input, shop) => expect(normaliseShop(input)).toBe(shop));
});

describe("the device-code poll period", () => {
  it.each([
    [undefined, 2000],
    [0, 2000],
    [0.05, 1000],
    [5, 5000],
    ["3", 2000],
  ])("interval %s → %s ms", (interval, ms) => expect(deviceCodePeriod(interval)).toBe(ms));
});

describe("category and group", () => {
  it.each([
    [{ id: "slack" }, "work"],
    [{ id: "codex", kind: "device_code" }, "coding"],
    [{ id: "amazon", kind: "site_account" }, "shopping"],
    [{ id: "duffel" }, "shopping"],
    [{ id: "gitlab", category: "social" }, "social"],
    [{ id: "site_logins", kind: "site_account" }, "devices"],
    [{ id: "constructor" }, "work"],
  ])("%j → %s", (raw, category) => expect(categoryOf(rec(raw))).toBe(category));

  it.each([
    [{ id: "slack", state: "connected" }, new Set<string>(), "connected"],
    [{ id: "slack", state: "needs_attention" }, new Set<string>(), "connected"],
    [{ id: "slack", state: "not_connected" }, new Set<string>(), "available"],
    [{ id: "amazon", kind: "site_account" }, new Set<string>(), "shopping"],
    [{ id: "linear", configured: false }, new Set<string>(), "later"],
    [{ id: "slack", state: "connected" }, new Set(["slack"]), "later"],
    // Older answers: connected as a flag.
    [{ id: "gmail", connected: true }, new Set<string>(), "connected"],
  ])("%j → %s", (raw, lacking, group) => expect(groupOf(rec(raw), lacking)).toBe(group));
});

describe("search", () => {
  const slack = rec({ id: "slack", name: "Slack", unlocks: ["Send messages"], account: "ada@example.com" });
  it.each([
    ["", true],
    ["SLACK", true],
    ["slack send", true],
    ["slack mail", false],
    ["ada example", true],
    ["ｓｌａｃｋ", true],
    ["sl@ck", true],
    ["mess-ages", true],
  ])("%s → %s", (query, hit) => expect(matchesSearch(slack, searchTerms(query))).toBe(hit));

  it("compares accented and unaccented letters after decomposition", () => {
    expect(matchesSearch(rec({ id: "cafe", name: "Café" }), searchTerms("cafe"))).toBe(true);
  });
});

describe("the connect query", () => {
  it.each([
    ["connect=google&access=gmail_send", { connect: "google", access: "gmail_send" }],
    ["connect=slack", { connect: "slack", access: null }],
    ["connect=Slack", null],
    ["connect=slack&access=Bad!", { connect: "slack", access: null }],
    ["access=gmail_send", null],
  ])("%s", (q, out) => expect(connectQuery(new URLSearchParams(q))).toEqual(out));
});

describe("connectionsOnline", () => {
  const b = (id: string, online: boolean, lastSeenAt: string | null) => ({ id, name: id.toUpperCase(), online, lastSeenAt });
  const ext = (browsers: ReturnType<typeof b>[], more: Partial<{ kind: string; state: string }> = {}) => ({ kind: "extension", state: "connected", browsers, ...more });
  const store = (known: Record<string, boolean>) => (id: string) => known[id];
  it.each([
    ["a browser the store knows offline, though the record says online", ext([b("a", true, "2026-01-02T00:00:00Z")]), store({ a: false }), { stale: true, latest: "a", online: [] }],
    ["the record's flag when the store does not know it", ext([b("a", true, null), b("b", false, null)]), store({}), { stale: false, latest: "a", online: ["a"] }],
    ["the most recently seen is the latest", ext([b("a", false, "2026-01-01T00:00:00Z"), b("b", false, "2026-01-03T00:00:00Z")]), store({}), { stale: true, latest: "b", online: [] }],
    ["the store turning one online", ext([b("a", false, null), b("b", false, null)]), store({ b: true }), { stale: false, latest: "a", online: ["b"] }],
  ])("%s", (_what, c, onlineOf, want) => {
    const state = connectionsOnline(c, onlineOf);
    expect({ stale: state?.stale, latest: state?.latest?.id, online: state?.browsers.filter((x) => x.online).map((x) => x.id) }).toEqual(want);
  });

  it.each([
    ["not an extension", ext([b("a", true, null)], { kind: "oauth" })],
    ["not connected", ext([b("a", true, null)], { state: "not_connected" })],
    ["without browsers", ext([])],
  ])("is none for a record %s", (_what, c) => {
    expect(connectionsOnline(c, () => true)).toBeNull();
  });
});

describe("localiseConnector", () => {
  const messages: Record<string, string> = { "app.lib.proto.connections.computers.name": "Ordinateurs", "app.lib.proto.connections.computers.unlocks.0": "Lancer des tâches" };
  const tr = (key: string) => messages[key] ?? null;
  it.each([
    [{ id: "computers", name: "Computers", unlocks: ["Run tasks on your Mac or PC", "Other"] }, "Ordinateurs", ["Lancer des tâches", "Other"]],
    [{ id: "computers", name: "My computers", unlocks: ["Run tasks anywhere"] }, "My computers", ["Run tasks anywhere"]],
    [{ id: "slack", name: "Slack", unlocks: ["Send messages"] }, "Slack", ["Send messages"]],
  ])("%j → %s", (raw, name, unlocks) => {
    const c = localiseConnector(rec(raw), tr);
    expect([c.name, c.unlocks]).toEqual([name, unlocks]);
    expect([c.nameEn, c.unlocksEn]).toEqual([raw.name, raw.unlocks]);
  });
});

describe("a saved site's initial", () => {
  it.each([
    ["www.nytimes.com", "N"],
    ["https://www2.example.org/x", "E"],
    ["m.facebook.com", "F"],
    ["github.com", "G"],
    ["", "?"],
  ])("%s → %s", (site, letter) => expect(siteInitial(site)).toBe(letter));
});

describe("a pasted token's label", () => {
  it.each([
    [[{ label: "`sk-ant` token" }], "sk-ant token"],
    [[{ label: "``" }], null],
    [[{ name: "x" }], null],
    [[], null],
  ])("%j → %s", (fields, label) => expect(tokenLabel(rec({ id: "x", fields }))).toBe(label));
});
