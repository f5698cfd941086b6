// @vitest-environment jsdom
// Brand tiles: which brand a list of candidate ids finds, logos kept to their drawing, and the
// tile's order of choice once the real tables have loaded.
import { beforeAll, describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { findBrand, loadBrands, readLogo, type BrandMarkData, type Logo } from "./brand";
import { MARKS } from "./brandTables";
import { ConnectorTile } from "./ConnectorTile";

const m = (colour: string): BrandMarkData => ({ colour, path: "M0 0h24v24H0z", mono: false, wide: false });
const logo: Logo = { viewBox: "0 0 10 10", nodes: [], plate: false, wide: false, full: false };
const tables = { marks: { slack: m("111111"), claude: m("222222"), bookingdotcom: m("333333") }, logos: { kijiji: logo } };

describe("findBrand", () => {
  it.each([
    [["slack"], "mark", "111111"],
    [["claude_code"], "mark", "222222"],
    [["claude-code"], "mark", "222222"],
    [["booking"], "mark", "333333"],
    [["nothing", "Slack "], "mark", "111111"],
    [["slack", "kijiji"], "logo", null], // a logo anywhere in the list wins over a mark
    [["constructor", "__proto__"], null, null],
    [[], null, null],
  ])("%j → %s", (ids, kind, colour) => {
    const brand = findBrand(tables, ids);
    expect(brand?.kind ?? null).toBe(kind);
    if (brand?.kind === "mark") expect(brand.mark.colour).toBe(colour);
  });
});

describe("readLogo", () => {
  it("keeps the drawing's own nodes and attributes and drops anything else", () => {
    const read = readLogo({
      viewBox: "0 0 24 24",
      plate: true,
      nodes: [
        { tag: "defs", children: [{ tag: "linearGradient", attrs: { id: "g", x1: 0 }, children: [{ tag: "stop", attrs: { offset: "0", "stop-color": "#f00" } }] }] },
        { tag: "path", attrs: { d: "M0 0h4", fill: "url(#g)", onload: "alert(1)", style: "x" } },
        { tag: "rect", attrs: { width: "4", fill: "url(https://evil.example/x)" } },
        { tag: "script", children: [] },
        { tag: "image", attrs: { href: "https://evil.example/x.png" } },
        { tag: "g", children: [{ tag: "foreignObject" }, { tag: "circle", attrs: { r: "2" } }] },
      ],
    });
    expect(read?.plate).toBe(true);
    expect(read?.nodes.map((n) => n.tag)).toEqual(["defs", "path", "rect", "g"]);
    expect(read?.nodes[1]?.attrs).toEqual({ d: "M0 0h4", fill: "url(#g)" });
    expect(read?.nodes[2]?.attrs).toEqual({ width: "4" });
    expect(read?.nodes[3]?.children.map((n) => n.tag)).toEqual(["circle"]);
    expect(readLogo({ viewBox: "0 0 24 24'><script>", nodes: [] })).toBeNull();
  });
});

describe("the shipped marks", () => {
  it("are single paths keyed by service, near-black ones drawn in the text colour", () => {
    expect(MARKS.github?.mono).toBe(true);
    expect(MARKS.spotify).toMatchObject({ colour: "1ED760", mono: false });
    for (const mark of Object.values(MARKS)) expect(mark.path).toMatch(/^[Mm][^<>"]+$/);
  });
});

describe("ConnectorTile", () => {
  beforeAll(() => loadBrands());
  const shows = (c: { id: string; name: string; icon?: string }) => /data-tile-shows="(\w+)"/.exec(renderToStaticMarkup(<ConnectorTile c={c} />))?.[1];
  it.each([
    [{ id: "google", name: "Google" }, "provider"],
    [{ id: "spotify", name: "Spotify" }, "mark"],
    [{ id: "telegram_account", name: "Telegram account", icon: "telegram" }, "mark"],
    [{ id: "claude_code", name: "Claude Code" }, "mark"],
    [{ id: "slack", name: "Slack" }, "icon"],
    [{ id: "codex", name: "Codex" }, "icon"],
    [{ id: "openrouter", name: "OpenRouter", icon: "key" }, "icon"],
    [{ id: "payment_methods", name: "Payment methods", icon: "card" }, "icon"],
    [{ id: "acme_crm", name: "acme CRM" }, "letter"],
  ])("%j draws its %s", (c, kind) => expect(shows(c)).toBe(kind));
});
