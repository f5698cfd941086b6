import { describe, expect, it } from "vitest";
import { dayLabel, fitMap, formatPrice, LINE_POINTS_MAX, integrationCards, linePath, mercator, readManoeuvre, readMap, type IntegrationCall } from "./integrations";

const done = (id: string, name: string, json: unknown): IntegrationCall => ({ id, name, status: "done", result: { json } });
const weather = (name: string, temp = 10) => ({ location: { name, lat: 1, lon: 2 }, current: { icon: "rain", temp } });
const route = {
  view: "route",
  markers: [
    { lat: 48.853, lon: 2.348, role: "origin", label: "A" },
    { lat: 48.8612, lon: 2.3362, role: "destination", label: "B" },
    { lat: 48.857, lon: 2.34, role: "place", label: "C" },
  ],
  line: [
    [48.8529, 2.3499],
    [48.8583, 2.342],
    [48.8607, 2.3378],
  ],
};

describe("maps", () => {
  it("a route's origin and destination move to the ends of its line; places stay", () => {
    const map = readMap(route)!;
    expect(map.markers.map((m) => [m.role, m.lat, m.lon])).toEqual([
      ["origin", 48.8529, 2.3499],
      ["destination", 48.8607, 2.3378],
      ["place", 48.857, 2.34],
    ]);
    // A line of one point draws nothing, so the markers keep their own places.
    expect(readMap({ ...route, line: [[1, 1]] })!.markers[0]).toMatchObject({ lat: 48.853, lon: 2.348 });
  });

  it("projects into the box with 14 % padding and draws the line to one decimal", () => {
    const map = readMap(route)!;
    const points = [...map.line, ...map.markers.map((m) => [m.lat, m.lon] as [number, number])];
    const project = fitMap(points, 300, 200);
    const xy = points.map(project);
    const xs = xy.map((p) => p[0]);
    const ys = xy.map((p) => p[1]);
    // The tighter axis fills the padded box exactly; the other is centred within it.
    expect(Math.min(...xs)).toBeGreaterThanOrEqual(42 - 0.1);
    expect(Math.max(...xs)).toBeLessThanOrEqual(258 + 0.1);
    expect(Math.min(...ys)).toBeCloseTo(28, 0);
    expect(Math.max(...ys)).toBeCloseTo(172, 0);
    expect(linePath(map.line, project)).toMatch(/^M\d+(\.\d)? \d+(\.\d)?(L\d+(\.\d)? \d+(\.\d)?){2}$/);
  });

  it("a single point sits in the middle; latitudes past 85° are clamped", () => {
    expect(fitMap([[10, 10]], 100, 80)([10, 10])).toEqual([50, 40]);
    expect(mercator(89, 0)).toEqual(mercator(85, 0));
    expect(mercator(-90, 0)).toEqual(mercator(-85, 0));
  });

  it.each([
    [{ k: "depart", dir: "nw" }, true],
    [{ k: "depart" }, false],
    [{ k: "turnOnto", turn: "left", road: "Main St" }, true],
    [{ k: "turnOnto", turn: "left" }, false],
    [{ k: "departOn", dir: "n" }, false],
    [{ k: "roundaboutExit", exit: 2 }, true],
    [{ k: "roundaboutExit" }, false],
    [{ k: "keep" }, false],
    [{ k: "contTurn", turn: "right" }, true],
    [{ k: "keep", turn: "slight left" }, true],
    [{ k: "turn", turn: "Sharp_Right" }, true],
    [{ k: "turn", turn: "uturn" }, true],
    [{ k: "turn", turn: "sideways" }, false], // an unknown turn: the step's own text shows
    [{ k: "arrive" }, true],
    [{ k: "teleport" }, false],
  ])("manoeuvre %j is used: %s", (m, ok) => expect(readManoeuvre(m) !== null).toBe(ok));

  it("reads a turn as the catalogue's word for it", () => {
    expect(readManoeuvre({ k: "keep", turn: "slight left" })?.turn).toBe("slightLeft");
    expect(readManoeuvre({ k: "turn", turn: "SHARP-right" })?.turn).toBe("sharpRight");
  });
});

describe("integrationCards", () => {
  it("keeps the newest weather per place, every map and listing, the last four in call order", () => {
    const calls = [
      done("w1", "weather", weather("Oslo", 1)),
      done("m1", "maps", route),
      done("l1", "marketplace_search", { listings: [{ title: "Bike" }] }),
      done("w2", "weather", weather("oslo", 2)),
      done("m2", "maps", { view: "places", markers: [{ lat: 1, lon: 1 }] }),
      done("w3", "weather", weather("Bergen")),
    ];
    expect(integrationCards(calls).map((c) => c.callId)).toEqual(["l1", "w2", "m2", "w3"]);
  });

  it("a location request shows only when nothing else does", () => {
    const ask = done("loc", "request_location", { purpose: "weather" });
    expect(integrationCards([ask])).toEqual([{ kind: "location", callId: "loc", purpose: "weather" }]);
    expect(integrationCards([ask, done("w", "weather", weather("Oslo"))]).map((c) => c.kind)).toEqual(["weather"]);
  });

  it("skips running calls and malformed results; reads JSON inside a text result", () => {
    const calls: IntegrationCall[] = [
      { id: "r", name: "weather", status: "running", result: { json: weather("Oslo") } },
      done("bad", "maps", { view: "globe" }),
      done("junk", "weather", "not json"),
      done("other", "count_words", { ok: true }),
      { id: "txt", name: "weather", status: "done", result: { text: `Result: ${JSON.stringify(weather("Rome"))} (cached)` } },
    ];
    expect(integrationCards(calls).map((c) => c.callId)).toEqual(["txt"]);
  });

  it("a listing source with an unknown status counts as an error", () => {
    const [card] = integrationCards([done("l", "marketplace_search", { listings: [], sources: [{ id: "ebay", status: "weird" }, { id: "kijiji", status: "blocked" }] })]);
    expect(card?.kind === "listings" && card.data.sources.map((s) => s.status)).toEqual(["error", "blocked"]);
  });
});

it("writes forecast days as the locale's dates, leaving other text alone", () => {
  expect(dayLabel("2026-03-05", "en-US")).toBe("Thu, Mar 5");
  expect(dayLabel("2026-03-05", "de-DE")).toBe("Do., 5. März");
  expect(dayLabel("Tomorrow", "en-US")).toBe("Tomorrow");
});

describe("formatPrice", () => {
  it("shows no decimals for whole amounts and two otherwise", () => {
    expect(formatPrice(120, "CAD", "en-CA")).toBe("$120");
    expect(formatPrice(120.5, "USD", "en-US")).toBe("$120.50");
    expect(formatPrice(3.25, "EUR", "de-DE")).toBe("3,25\u00a0€");
  });
});

describe("maps of agent data of any size", () => {
  it("thins a route of 300,000 points (ends kept) and fits it without a spread", () => {
    const line = Array.from({ length: 300_000 }, (_, i) => [45 + i / 1e6, -73 - i / 1e6]);
    const map = readMap({ view: "route", line, markers: Array(10_000).fill({ lat: 1, lon: 2 }) });
    expect(map!.line.length).toBeLessThanOrEqual(LINE_POINTS_MAX + 1);
    expect(map!.line.at(-1)).toEqual([45 + 299_999 / 1e6, -73 - 299_999 / 1e6]);
    expect(map!.markers.length).toBe(100);
    const project = fitMap(line as [number, number][], 300, 200);
    expect(project([45, -73]).every(Number.isFinite)).toBe(true);
  });
});
