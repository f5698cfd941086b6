// A connector's square: the sign-in provider's logo for Google and Microsoft, else its brand mark
// or logo once the brand tables have loaded, else a line icon of its own or by its `icon`, else
// the first letter of its name.

import type { CSSProperties } from "react";
import { AppIcon } from "../../kit/icons/app";
import { ProviderLogo } from "../../kit/icons/providers";
import { cx } from "../../kit/cx";
import { lookupTable } from "../../core/guards";
import { BrandMark, useBrandMark } from "./brand";
import styles from "./connections.module.css";

const PROVIDERS = new Set(["google", "microsoft"]);
// Icons that name a kind of thing rather than a brand, so no brand is looked up for them.
const NO_BRAND = new Set(["key", "card", "laptop", "api"]);

/** Line icons drawn for particular services, by id or icon. */
const OWN_ICONS: Readonly<Record<string, string>> = lookupTable({
  slack: "hash",
  spotify: "music",
  github: "branch",
  telegram: "send",
  notion: "file-text",
  linear: "check-circle",
  whatsapp: "chat",
  signal: "chat",
  plane: "plane",
  airplane: "plane",
  claude: "sparkle",
  openai: "code",
  codex: "code",
  shopify: "store",
});

/** General line icons by the record's `icon`. */
const ICONS: Readonly<Record<string, string>> = lookupTable({
  key: "key",
  card: "card",
  laptop: "laptop",
  chrome: "chrome",
  safari: "safari",
  store: "store",
  cart: "store",
  basket: "store",
  travel: "globe",
  school: "learn",
  mail: "inbox",
  api: "code",
  book: "file-text",
  home: "home",
  food: "food",
  car: "car",
  oura: "moon",
  pipedrive: "people",
  monday: "table",
});

export type TileSize = 44 | 32 | 24 | number;

const glyphSize = (size: number) => (size >= 40 ? 16 : size >= 28 ? 14 : 12);

export function ConnectorTile({ c, size = 44 }: { c: { id: string; name: string; icon?: string }; size?: TileSize }) {
  const icon = c.icon ?? c.id;
  const provider = PROVIDERS.has(c.id) ? c.id : null;
  const candidates = provider || NO_BRAND.has(icon) ? [] : [icon, c.id];
  const brand = useBrandMark(candidates);
  const glyph = glyphSize(size);
  const line = OWN_ICONS[c.id] ?? OWN_ICONS[icon] ?? ICONS[icon];
  const letter = [...c.name.trim()][0]?.toUpperCase() ?? "?";
  const sizeClass = size === 44 ? undefined : size === 32 ? styles.tile32 : size === 24 ? styles.tile24 : size < 24 ? styles.tileTiny : styles.tileAny;
  // Other sizes take the square's side from a custom property; the class keeps everything else.
  const style = sizeClass === styles.tileAny || sizeClass === styles.tileTiny ? ({ "--tile-size": `${size}px` } as CSSProperties) : undefined;
  return (
    <span className={cx(styles.tile, sizeClass)} style={style} aria-hidden="true" data-tile={c.id} data-tile-shows={provider ? "provider" : brand ? brand.kind : brand === undefined ? "loading" : line ? "icon" : "letter"}>
      {provider ? <ProviderLogo provider={provider} size={glyph + 4} /> : brand ? <BrandMark brand={brand} size={glyph + 4} /> : brand === undefined ? null : line ? <AppIcon name={line} size={glyph} /> : letter}
    </span>
  );
}
