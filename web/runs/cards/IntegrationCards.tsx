// Cards for the results of the information tools of one turn: the weather, a map or a route
// drawn from the result alone (no map tiles, so no third party sees where the user looks),
// marketplace listings, and the one-shot request for the device's location.

import { useMemo, useState } from "react";
import { useLocale, useTranslations } from "../../core/i18n";
import { Button, cx, safeUrl } from "../../kit";
import { Spinner, ToolIcon } from "../../kit/icons";
import { useCardsContext } from "../../conversation";
import {
  GEO_OPTIONS,
  dayLabel,
  fitMap,
  formatPrice,
  geolocationAllowed,
  integrationCards,
  linePath,
  round3,
  type GeoState,
  type IntegrationCall,
  type LatLon,
  type Listings,
  type MapResult,
  type MapStep,
  type Weather,
} from "./integrations";
import styles from "./cards.module.css";

type T = (key: string, values?: Record<string, unknown>) => string;

const MAP_W = 320;
const MAP_H = 200;

function Ext({ href, children }: { href: string | null; children: React.ReactNode }) {
  const url = safeUrl(href);
  return url ? (
    <a className={styles.linkButton} href={url} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
      {children}
    </a>
  ) : null;
}

/** "{h} h {m} min" or "{m} min". */
export function useDurationText(): (minutes: number) => string {
  const t = useTranslations("app.cards.maps") as T;
  return (minutes) => {
    const total = Math.max(0, Math.round(minutes));
    const h = Math.floor(total / 60);
    return h > 0 ? t("hoursMinutes", { h, m: total % 60 }) : t("minutes", { m: total });
  };
}

/** "{km} km" or "{m} m". */
export function useDistanceText(): (metres: number) => string {
  const t = useTranslations("app.cards.maps") as T;
  const locale = useLocale();
  return (metres) =>
    metres >= 1000
      ? t("km", { km: new Intl.NumberFormat(locale, { maximumFractionDigits: metres >= 10_000 ? 0 : 1 }).format(metres / 1000) })
      : t("m", { m: Math.round(metres) });
}

function WeatherCard({ w }: { w: Weather }) {
  const t = useTranslations("app.cards.weather") as T;
  const locale = useLocale();
  const temp = (v: number | undefined) => (v === undefined ? "–" : `${Math.round(v)}${w.units.temp}`);
  return (
    <section className={styles.card} data-integration="weather">
      <header className={styles.head} data-static="">
        <ToolIcon name="globe" size={16} />
        <span className={styles.headText}>
          <span className={styles.title}>{w.place}</span>
          {w.approximate && <span className={styles.muted}>{t("approximate")}</span>}
        </span>
      </header>
      <div className={styles.inner}>
        <div className={styles.weatherNow}>
          <span className={styles.weatherIcon} data-icon={w.current.icon} aria-hidden="true" />
          <strong className={styles.statValue}>{temp(w.current.temp)}</strong>
          <span className={styles.rowMain}>
            <span>{w.current.summary ?? t(`icon.${w.current.icon}`)}</span>
            {w.current.feels !== undefined && <span className={styles.muted}>{t("feels", { temp: temp(w.current.feels) })}</span>}
          </span>
        </div>
        {w.hourly.length > 0 && (
          <ol className={styles.hours}>
            {w.hourly.map((h, i) => (
              <li key={i}>
                <span className={styles.muted}>{h.time.length > 5 ? h.time.slice(11, 16) || h.time : h.time}</span>
                <span className={styles.weatherIcon} data-icon={h.icon} title={t(`icon.${h.icon}`)} />
                <span>{temp(h.temp)}</span>
              </li>
            ))}
          </ol>
        )}
        {w.daily.length > 0 && (
          <ul className={styles.rows}>
            {w.daily.map((d, i) => (
              <li key={i} className={styles.row}>
                <span className={styles.rowMain}>{dayLabel(d.date, locale)}</span>
                <span className={styles.muted}>{t(`icon.${d.icon}`)}</span>
                <span className={styles.rowValue}>
                  {temp(d.hi)} / {temp(d.lo)}
                </span>
              </li>
            ))}
          </ul>
        )}
        {w.source && <p className={styles.muted}>{w.source}</p>}
      </div>
    </section>
  );
}

function StepText({ s }: { s: MapStep }) {
  const t = useTranslations("app.cards.maps.step") as T;
  const m = s.m;
  if (!m) return <>{s.text}</>;
  const turn = m.turn ? t("turns." + m.turn) : "";
  return <>{t(m.k, { road: m.road ?? "", turn, dir: m.dir ?? "", exit: m.exit ?? 0 })}</>;
}

function MapCard({ map }: { map: MapResult }) {
  const t = useTranslations("app.cards.maps") as T;
  const duration = useDurationText();
  const distance = useDistanceText();
  const points: LatLon[] = useMemo(() => [...map.line, ...map.markers.map((m) => [m.lat, m.lon] as LatLon)], [map]);
  const project = useMemo(() => fitMap(points, MAP_W, MAP_H), [points]);
  return (
    <section className={styles.card} data-integration="map" data-view={map.view}>
      <header className={styles.head} data-static="">
        <ToolIcon name="globe" size={16} />
        <span className={styles.headText}>
          <span className={styles.title}>{map.title || (map.view === "route" ? t("route") : t("places"))}</span>
          {map.summary && <span className={styles.muted}>{map.summary}</span>}
        </span>
      </header>
      <div className={styles.inner}>
        <figure className={styles.map}>
          <svg viewBox={`0 0 ${MAP_W} ${MAP_H}`} role="img" aria-label={map.title || t("map")} data-map="">
            <rect width={MAP_W} height={MAP_H} className={styles.mapGround} />
            {map.line.length > 1 && <path d={linePath(map.line, project)} className={styles.routeLine} data-route-line="" />}
            {map.markers.map((m, i) => {
              const [x, y] = project([m.lat, m.lon]);
              return (
                <g key={i} data-marker={m.role} data-x={x} data-y={y}>
                  <circle cx={x} cy={y} r={m.role === "place" ? 7 : 6} className={styles.marker} data-role={m.role} />
                  {m.n !== undefined && (
                    <text x={x} y={y + 3} textAnchor="middle" className={styles.markerText}>
                      {m.n}
                    </text>
                  )}
                  <title>{m.label}</title>
                </g>
              );
            })}
          </svg>
          <figcaption className={styles.attribution}>{t("attribution")}</figcaption>
        </figure>
        {map.legs.length > 0 && (
          <ol className={styles.legs}>
            {map.legs.map((l, i) => (
              <li key={i} className={styles.row}>
                <span className={styles.leg} data-mode={l.mode}>
                  {l.route ? (
                    <span className={styles.legRoute} style={l.color ? { background: l.color, color: l.textColor ?? "#fff" } : undefined}>
                      {l.route}
                    </span>
                  ) : (
                    t(`mode.${l.mode}`)
                  )}
                </span>
                <span className={styles.rowMain}>
                  <span>{[l.from, l.to].filter(Boolean).join(" → ")}</span>
                  {l.headsign && <span className={styles.muted}>{l.headsign}</span>}
                </span>
                {l.minutes !== undefined && <span className={styles.rowValue}>{duration(l.minutes)}</span>}
              </li>
            ))}
          </ol>
        )}
        {map.steps.length > 0 && (
          <ol className={styles.list}>
            {map.steps.map((s, i) => (
              <li key={i}>
                <StepText s={s} />
                {s.distance !== undefined && <span className={styles.muted}> · {distance(s.distance)}</span>}
              </li>
            ))}
          </ol>
        )}
        {map.places.length > 0 && (
          <ul className={styles.rows}>
            {map.places.map((p, i) => (
              <li key={i} className={styles.row}>
                {p.n !== undefined && <span className={styles.avatar}>{p.n}</span>}
                <span className={styles.rowMain}>
                  <span>{p.name}</span>
                  <span className={styles.muted}>{[p.address, p.hours, p.open === undefined ? "" : p.open ? t("openNow") : t("closed")].filter(Boolean).join(" · ")}</span>
                </span>
                {p.km !== undefined && <span className={styles.rowValue}>{distance(p.km * 1000)}</span>}
                <Ext href={p.link}>{t("open")}</Ext>
              </li>
            ))}
          </ul>
        )}
        <Ext href={map.link}>{t("openMap")}</Ext>
      </div>
    </section>
  );
}

function ListingsCard({ l }: { l: Listings }) {
  const t = useTranslations("app.cards.listings") as T;
  const locale = useLocale();
  const distance = useDistanceText();
  const price = (v: number | undefined, currency: string) => (v === undefined ? "" : formatPrice(v, currency || l.market?.currency || "USD", locale));
  const skipped = l.sources.filter((s) => s.status !== "ok");
  return (
    <section className={styles.card} data-integration="listings">
      <header className={styles.head} data-static="">
        <ToolIcon name="search" size={16} />
        <span className={styles.headText}>
          <span className={styles.title}>{l.query || t("title")}</span>
          {l.near && <span className={styles.muted}>{t("near", { place: l.near })}</span>}
        </span>
      </header>
      <div className={styles.inner}>
        {l.market && l.market.median !== undefined && (
          <p className={styles.muted}>
            {t("market", { count: l.market.count ?? l.listings.length, median: price(l.market.median, l.market.currency), low: price(l.market.low, l.market.currency), high: price(l.market.high, l.market.currency) })}
          </p>
        )}
        {l.listings.length === 0 ? (
          <p className={styles.muted}>{t("none")}</p>
        ) : (
          <ul className={styles.rows}>
            {l.listings.map((x, i) => (
              <li key={i} className={styles.row} data-listing="">
                <span className={styles.rowMain}>
                  <span>{x.title}</span>
                  <span className={styles.muted}>{[x.source, x.condition ? t(`condition.${x.condition}`) : "", x.location, x.km !== undefined ? `${x.approx ? "~" : ""}${distance(x.km * 1000)}` : ""].filter(Boolean).join(" · ")}</span>
                </span>
                {x.price !== undefined && <span className={styles.rowValue}>{price(x.price, x.currency)}</span>}
                <Ext href={x.url}>{t("open")}</Ext>
              </li>
            ))}
          </ul>
        )}
        {skipped.length > 0 && (
          <p className={styles.muted}>
            {skipped.map((s) => t(`source.${s.status}`, { source: s.id })).join(" · ")}
          </p>
        )}
      </div>
    </section>
  );
}

function LocationCard({ purpose }: { purpose: "maps" | "weather" }) {
  const t = useTranslations("app.cards.location") as T;
  const chat = useCardsContext();
  const [state, setState] = useState<GeoState>("idle");
  const ask = () => {
    if (!chat || chat.busy) {
      setState("busy");
      return;
    }
    if (!geolocationAllowed(document, navigator)) {
      setState("unavailable");
      return;
    }
    setState("finding");
    navigator.geolocation.getCurrentPosition(
      (pos) => {
        const text = t(purpose === "weather" ? "forWeather" : "forMaps", { lat: round3(pos.coords.latitude), lon: round3(pos.coords.longitude) });
        setState(chat.send(text) ? "shared" : "busy");
      },
      (err) => setState(err.code === err.PERMISSION_DENIED ? "denied" : "unavailable"),
      GEO_OPTIONS,
    );
  };
  const note = state === "idle" ? null : t(state);
  return (
    <section className={styles.card} data-integration="location" data-geo={state}>
      <header className={styles.head} data-static="">
        <ToolIcon name="home" size={16} />
        <span className={styles.headText}>
          <span className={styles.title}>{t(purpose === "weather" ? "titleWeather" : "titleMaps")}</span>
        </span>
      </header>
      <div className={cx(styles.inner, styles.footer)}>
        {state === "finding" && <Spinner size={12} />}
        {note && (
          <span className={styles.muted} role="status">
            {note}
          </span>
        )}
        <Button size="sm" variant="primary" disabled={state === "finding" || state === "shared"} onClick={ask} data-use-location="">
          {t("use")}
        </Button>
      </div>
    </section>
  );
}

/** The cards of the finished calls of one turn. */
export function IntegrationCards({ calls }: { calls: readonly IntegrationCall[] }) {
  const cards = useMemo(() => integrationCards(calls), [calls]);
  if (cards.length === 0) return null;
  return (
    <div className={styles.integrations}>
      {cards.map((c) =>
        c.kind === "weather" ? (
          <WeatherCard key={c.callId} w={c.data} />
        ) : c.kind === "map" ? (
          <MapCard key={c.callId} map={c.data} />
        ) : c.kind === "listings" ? (
          <ListingsCard key={c.callId} l={c.data} />
        ) : (
          <LocationCard key={c.callId} purpose={c.purpose} />
        ),
      )}
    </div>
  );
}
