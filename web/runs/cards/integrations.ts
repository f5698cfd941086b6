// Results of the information tools (weather, maps and routes, marketplace listings, a location
// request) read into cards: what a result holds, which cards a turn shows, and the map's geometry.

import { isPlainObject } from "../../core/schemas/text";
import { objects, textOf } from "./logic";

type Obj = Record<string, unknown>;

/** The tools whose results show as cards, by kind. */
export const INTEGRATION_KINDS = {
  weather: "weather",
  maps: "map",
  marketplace_search: "listings",
  request_location: "location",
} as const satisfies Record<string, IntegrationKind>;
export type IntegrationKind = "weather" | "map" | "listings" | "location";

export interface IntegrationCall {
  id: string;
  name: string;
  status: string;
  result?: { json?: unknown; text?: string } | null;
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

/** The result's JSON, or the object from the first "{" to the last "}" of its text. */
export function resultObject(result: IntegrationCall["result"]): Obj | null {
  if (isPlainObject(result?.json)) return result.json;
  const text = typeof result?.text === "string" ? result.text : typeof result?.json === "string" ? result.json : "";
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end <= start) return null;
  try {
    const parsed: unknown = JSON.parse(text.slice(start, end + 1));
    return isPlainObject(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

// ---- weather ------------------------------------------------------------------------------

export const WEATHER_ICONS = ["clear", "partly", "cloudy", "fog", "drizzle", "rain", "showers", "sleet", "snow", "thunder"] as const;

export interface Weather {
  place: string;
  approximate: boolean;
  units: { temp: string; wind: string; precip: string };
  current: { icon: string; temp?: number; feels?: number; summary?: string; wind?: number; humidity?: number };
  hourly: { time: string; icon: string; temp?: number }[];
  daily: { date: string; icon: string; hi?: number; lo?: number }[];
  source: string;
}

const icon = (v: unknown) => ((WEATHER_ICONS as readonly unknown[]).includes(v) ? (v as string) : "cloudy");

export function readWeather(o: Obj): Weather | null {
  const loc = isPlainObject(o.location) ? o.location : null;
  const lat = num(loc?.lat);
  const lon = num(loc?.lon);
  const place = str(loc?.name) ?? (lat !== undefined && lon !== undefined ? `${lat.toFixed(2)}, ${lon.toFixed(2)}` : undefined);
  const cur = isPlainObject(o.current) ? o.current : null;
  if (!place || (!cur && !Array.isArray(o.daily))) return null;
  const units = isPlainObject(o.units) ? o.units : {};
  return {
    place,
    approximate: loc?.approximate === true,
    units: { temp: str(units.temp) ?? "°", wind: str(units.wind) ?? "", precip: str(units.precip) ?? "" },
    current: { icon: icon(cur?.icon), temp: num(cur?.temp), feels: num(cur?.feels), summary: str(cur?.summary), wind: num(cur?.wind), humidity: num(cur?.humidity) },
    hourly: objects(o.hourly)
      .filter((h) => typeof h.time === "string")
      .slice(0, 12)
      .map((h) => ({ time: h.time as string, icon: icon(h.icon), temp: num(h.temp) })),
    daily: objects(o.daily)
      .filter((d) => typeof d.date === "string")
      .slice(0, 7)
      .map((d) => ({ date: d.date as string, icon: icon(d.icon), hi: num(d.hi), lo: num(d.lo) })),
    source: str(o.source) ?? str(loc?.source) ?? "",
  };
}

// ---- maps ---------------------------------------------------------------------------------

export type LatLon = [number, number];
export interface MapMarker {
  lat: number;
  lon: number;
  role: "origin" | "destination" | "place";
  label: string;
  n?: number;
}
export interface Manoeuvre {
  k: string;
  road?: string;
  turn?: string;
  dir?: string;
  exit?: number;
}
export interface MapStep {
  text: string;
  distance?: number;
  m: Manoeuvre | null;
}
export interface MapLeg {
  mode: string;
  minutes?: number;
  from: string;
  to: string;
  route: string;
  headsign: string;
  color?: string;
  textColor?: string;
  stops?: number;
}
export interface MapPlace {
  name: string;
  km?: number;
  link: string | null;
  address: string;
  n?: number;
  open?: boolean;
  hours: string;
}
export interface MapResult {
  view: "route" | "places";
  mode: string;
  title: string;
  markers: MapMarker[];
  line: LatLon[];
  summary: string;
  steps: MapStep[];
  link: string | null;
  places: MapPlace[];
  legs: MapLeg[];
  source: string;
}

const MANOEUVRES = new Set([
  "depart", "departOn", "arrive", "arriveLeft", "arriveRight", "turn", "turnOnto", "keep", "keepOnto", "roundaboutExit",
  "roundaboutExitOnto", "roundabout", "merge", "mergeOnto", "ramp", "rampOnto", "exitRamp", "exitRampOnto", "cont", "contOnto", "contTurn",
]);
const DIRECTIONS = new Set(["n", "ne", "e", "se", "s", "sw", "w", "nw"]);
// The turns a step may name ("slight left", "sharp_right"… read as slightLeft, sharpRight): each
// is a word of the catalogue, so a translated step never shows the service's English word.
export const TURNS = new Set(["left", "right", "slightLeft", "slightRight", "sharpLeft", "sharpRight", "straight", "uturn"]);
const turnKey = (v: string | undefined) => v?.trim().toLowerCase().replace(/[\s_-]+(\w)/g, (_, c: string) => c.toUpperCase()).replace(/^(slight|sharp)(left|right)$/, (_, a: string, b: string) => a + b[0]!.toUpperCase() + b.slice(1));
const LEG_MODES = new Set(["walk", "bus", "subway", "tram", "rail", "ferry", "cable", "transit"]);

/** A manoeuvre is used only when it carries what its kind needs; else the step's own text shows. */
export function readManoeuvre(v: unknown): Manoeuvre | null {
  if (!isPlainObject(v) || typeof v.k !== "string" || !MANOEUVRES.has(v.k)) return null;
  const m: Manoeuvre = { k: v.k, road: str(v.road), turn: turnKey(str(v.turn)), dir: str(v.dir), exit: num(v.exit) };
  if ((m.k.endsWith("Onto") || m.k.endsWith("On")) && !m.road) return null;
  if (m.k.startsWith("roundaboutExit") && m.exit === undefined) return null;
  if ((m.k === "turn" || m.k === "turnOnto" || m.k === "keep" || m.k === "keepOnto" || m.k === "contTurn") && !(m.turn && TURNS.has(m.turn))) return null;
  if (m.k.startsWith("depart") && !(m.dir && DIRECTIONS.has(m.dir))) return null;
  return m;
}

const point = (v: unknown): LatLon | null => {
  if (!Array.isArray(v) || v.length < 2) return null;
  const [lat, lon] = [num(v[0]), num(v[1])];
  return lat === undefined || lon === undefined || Math.abs(lat) > 90 || Math.abs(lon) > 180 ? null : [lat, lon];
};

/** A safe link of a result: https or http only, else none. */
function webLink(v: unknown): string | null {
  if (typeof v !== "string") return null;
  try {
    const u = new URL(v);
    return u.protocol === "https:" || u.protocol === "http:" ? u.href : null;
  } catch {
    return null;
  }
}

/** A route line of more points than a card can show is thinned to about this many (its ends kept). */
export const LINE_POINTS_MAX = 2_000;
/** More markers, steps, legs or listings than a card shows; the rest of the agent's list is dropped. */
const ENTRIES_MAX = 100;

/** Every k-th point so that at most about `max` remain, and the last one. */
function thin<T>(list: readonly T[], max: number): T[] {
  if (list.length <= max) return [...list];
  const step = Math.ceil(list.length / max);
  const out = list.filter((_, i) => i % step === 0);
  if ((list.length - 1) % step !== 0) out.push(list[list.length - 1] as T);
  return out;
}

export function readMap(o: Obj): MapResult | null {
  const view = o.view === "route" ? "route" : o.view === "places" ? "places" : null;
  if (!view) return null;
  const line = Array.isArray(o.line) ? thin(o.line.map(point).filter((p): p is LatLon => p !== null), LINE_POINTS_MAX) : [];
  const markers: MapMarker[] = objects(o.markers).slice(0, ENTRIES_MAX).flatMap((m) => {
    const lat = num(m.lat);
    const lon = num(m.lon);
    if (lat === undefined || lon === undefined) return [];
    const role = m.role === "origin" || m.role === "destination" ? m.role : "place";
    return [{ lat, lon, role, label: textOf(m.label), n: num(m.n) }];
  });
  // A drawn line is where the trip really starts and ends.
  if (line.length > 1) {
    const first = line[0] as LatLon;
    const last = line[line.length - 1] as LatLon;
    for (const m of markers) {
      if (m.role === "origin") [m.lat, m.lon] = first;
      else if (m.role === "destination") [m.lat, m.lon] = last;
    }
  }
  if (markers.length === 0 && line.length === 0) return null;
  return {
    view,
    mode: textOf(o.mode),
    title: textOf(o.title),
    markers,
    line,
    summary: textOf(o.summary),
    steps: objects(o.steps).slice(0, ENTRIES_MAX).map((s) => ({ text: textOf(s.text), distance: num(s.distance_m), m: readManoeuvre(s.m) })),
    link: webLink(o.link),
    places:
      view === "route"
        ? []
        : objects(o.places)
            .slice(0, 12)
            .map((p) => ({ name: textOf(p.name), km: num(p.distance_km), link: webLink(p.link), address: textOf(p.address), n: num(p.n), open: typeof p.open_now === "boolean" ? p.open_now : undefined, hours: textOf(p.hours_today) })),
    legs:
      view === "route"
        ? objects(o.legs).slice(0, ENTRIES_MAX).map((l) => ({
            mode: typeof l.mode === "string" && LEG_MODES.has(l.mode) ? l.mode : "transit",
            minutes: num(l.duration_min),
            from: textOf(l.from),
            to: textOf(l.to),
            route: textOf(l.route) || textOf(l.name),
            headsign: textOf(l.headsign),
            color: colour(l.color),
            textColor: colour(l.text_color),
            stops: num(l.stops),
          }))
        : [],
    source: textOf(o.source),
  };
}

/** Only a hex colour (with or without "#") reaches a style. */
function colour(v: unknown): string | undefined {
  if (typeof v !== "string") return undefined;
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(v.trim());
  return m ? `#${m[1]}` : undefined;
}

const MAX_LAT = 85;
const MIN_SPAN = 0.000016;
const PAD = 0.14;

/** Web Mercator on the unit square (x east, y south), latitude clamped to ±85°. */
export function mercator(lat: number, lon: number): [number, number] {
  const phi = (Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI) / 180;
  return [(lon + 180) / 360, (1 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / Math.PI) / 2];
}

const one = (v: number) => Math.round(v * 10) / 10;

/** A projection of the points into a width × height box with 14 % padding on each side, one scale for both axes. */
export function fitMap(points: readonly LatLon[], width: number, height: number): (p: LatLon) => [number, number] {
  // Extents in a loop: a spread of a long line would overflow the stack.
  let [x0, x1, y0, y1] = [Infinity, -Infinity, Infinity, -Infinity];
  for (const [lat, lon] of points) {
    const [x, y] = mercator(lat, lon);
    [x0, x1, y0, y1] = [Math.min(x0, x), Math.max(x1, x), Math.min(y0, y), Math.max(y1, y)];
  }
  const any = points.length > 0;
  const cx = any ? (x0 + x1) / 2 : 0.5;
  const cy = any ? (y0 + y1) / 2 : 0.5;
  const spanX = Math.max(MIN_SPAN, any ? x1 - x0 : 0);
  const spanY = Math.max(MIN_SPAN, any ? y1 - y0 : 0);
  const scale = Math.min((width * (1 - 2 * PAD)) / spanX, (height * (1 - 2 * PAD)) / spanY);
  return ([lat, lon]) => {
    const [x, y] = mercator(lat, lon);
    return [one(width / 2 + (x - cx) * scale), one(height / 2 + (y - cy) * scale)];
  };
}

/** The route line as an SVG path, coordinates to one decimal. */
export function linePath(line: readonly LatLon[], project: (p: LatLon) => [number, number]): string {
  return line.map((p, i) => `${i === 0 ? "M" : "L"}${project(p).join(" ")}`).join("");
}

// ---- listings -----------------------------------------------------------------------------

export const SOURCE_STATUSES = ["ok", "no_browser", "browser_offline", "login_required", "blocked", "error", "skipped"] as const;

export interface Listing {
  source: string;
  title: string;
  price?: number;
  currency: string;
  location: string;
  km?: number;
  approx: boolean;
  condition: string;
  url: string | null;
  deal: string;
  vsNew?: number;
}
export interface Listings {
  query: string;
  near: string;
  listings: Listing[];
  sources: { id: string; status: (typeof SOURCE_STATUSES)[number] }[];
  market: { count?: number; median?: number; low?: number; high?: number; currency: string } | null;
}

export function readListings(o: Obj): Listings | null {
  if (!Array.isArray(o.listings)) return null;
  const market = isPlainObject(o.market) ? o.market : null;
  return {
    query: textOf(o.query),
    near: textOf(o.near),
    listings: objects(o.listings)
      .filter((l) => typeof l.title === "string" && l.title !== "")
      .slice(0, ENTRIES_MAX)
      .map((l) => ({
        source: textOf(l.source),
        title: l.title as string,
        price: num(l.price),
        currency: textOf(l.currency),
        location: textOf(l.location),
        km: num(l.distance_km),
        approx: l.distance_approx === true,
        condition: textOf(l.condition),
        url: webLink(l.url),
        deal: textOf(l.deal),
        vsNew: num(l.vs_new_pct),
      })),
    sources: objects(o.sources).slice(0, ENTRIES_MAX).map((s) => ({
      id: textOf(s.id),
      status: (SOURCE_STATUSES as readonly unknown[]).includes(s.status) ? (s.status as (typeof SOURCE_STATUSES)[number]) : "error",
    })),
    market: market ? { count: num(market.count), median: num(market.median), low: num(market.low), high: num(market.high), currency: textOf(market.currency) } : null,
  };
}

/** A forecast day ("2026-03-05") as the locale writes a short date with its weekday; other text as it came. */
export function dayLabel(date: string, locale: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date.trim());
  if (!m) return date;
  const at = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (Number.isNaN(at)) return date;
  return new Intl.DateTimeFormat(locale, { weekday: "short", month: "short", day: "numeric", timeZone: "UTC" }).format(at);
}

/** The locale's currency format: no decimals for whole amounts, two otherwise. */
export function formatPrice(amount: number, currency: string, locale: string): string {
  const digits = Number.isInteger(amount) ? 0 : 2;
  try {
    return new Intl.NumberFormat(locale, { style: "currency", currency: currency || "USD", minimumFractionDigits: digits, maximumFractionDigits: digits }).format(amount);
  } catch {
    return amount.toFixed(digits);
  }
}

// ---- which cards a turn shows -------------------------------------------------------------

export type IntegrationCard =
  | { kind: "weather"; callId: string; data: Weather }
  | { kind: "map"; callId: string; data: MapResult }
  | { kind: "listings"; callId: string; data: Listings }
  | { kind: "location"; callId: string; purpose: "maps" | "weather" };

const SHOWN = 4;

function readCard(call: IntegrationCall): IntegrationCard | null {
  // Own names only: a tool named "constructor" is no integration.
  const kind = Object.hasOwn(INTEGRATION_KINDS, call.name) ? (INTEGRATION_KINDS as Record<string, IntegrationKind>)[call.name] : undefined;
  if (!kind) return null;
  const o = resultObject(call.result);
  if (!o) return null;
  if (kind === "weather") {
    const data = readWeather(o);
    return data ? { kind, callId: call.id, data } : null;
  }
  if (kind === "map") {
    const data = readMap(o);
    return data ? { kind, callId: call.id, data } : null;
  }
  if (kind === "listings") {
    const data = readListings(o);
    return data ? { kind, callId: call.id, data } : null;
  }
  return o.purpose === "maps" || o.purpose === "weather" ? { kind, callId: call.id, purpose: o.purpose } : null;
}

/** The cards of a turn's finished calls: the newest weather per place, every map and listing, a location request only alone; the last 4 in call order. */
export function integrationCards(calls: readonly IntegrationCall[]): IntegrationCard[] {
  const found: IntegrationCard[] = [];
  const places = new Set<string>();
  let location: IntegrationCard | null = null;
  for (let i = calls.length - 1; i >= 0; i--) {
    const call = calls[i] as IntegrationCall;
    if (call.status !== "done") continue;
    const card = readCard(call);
    if (!card) continue;
    if (card.kind === "location") {
      location ??= card;
      continue;
    }
    if (card.kind === "weather") {
      const key = card.data.place.toLowerCase();
      if (places.has(key)) continue;
      places.add(key);
    }
    found.push(card);
  }
  if (found.length === 0) return location ? [location] : [];
  return found.slice(0, SHOWN).reverse();
}

export const isIntegrationCall = (name: string): boolean => Object.hasOwn(INTEGRATION_KINDS, name);

// ---- the one-shot location ----------------------------------------------------------------

export const GEO_OPTIONS: PositionOptions = { enableHighAccuracy: false, maximumAge: 600_000, timeout: 15_000 };
export const round3 = (v: number): string => String(Math.round(v * 1000) / 1000);

export type GeoState = "idle" | "finding" | "shared" | "denied" | "unavailable" | "busy";

/** Whether the page may ask for the position at all (an API, and a feature policy that allows it). */
export function geolocationAllowed(doc: Document | undefined, nav: Navigator | undefined): boolean {
  if (!nav?.geolocation) return false;
  const policy = (doc as (Document & { featurePolicy?: { allowsFeature(f: string): boolean } }) | undefined)?.featurePolicy;
  return policy ? policy.allowsFeature("geolocation") : true;
}
