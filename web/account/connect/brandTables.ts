// The brand marks and logos, in a chunk of their own that loads the first time a tile asks: each
// mark is imported by name so only these are bundled.

import {
  siAirbnb, siAirtable, siAliexpress, siAsana, siAtlassian, siBookingdotcom, siBox, siCalendly, siCanvas, siClaude, siClickup, siCursor,
  siDiscord, siDoordash, siDropbox, siEbay, siEtsy, siExpedia, siFacebook, siFigma, siGithub, siGitlab, siGooglechrome, siGoogleclassroom,
  siGooglegemini, siHomeassistant, siHubspot, siIkea, siInstacart, siInstagram, siIntercom, siLinear, siLyft, siMailchimp, siMiro, siNewegg,
  siNotion, siOpencode, siQuickbooks, siReddit, siSafari, siShopify, siSignal, siSpotify, siStrava, siStripe, siTarget, siTelegram,
  siTodoist, siTrello, siTypeform, siUber, siUbereats, siWhatsapp, siX, siXero, siYoutube, siZendesk, siZillow, siZoom,
} from "simple-icons";
import { lookupTable } from "../../core/guards";
import { readLogo, type BrandMarkData, type Logo } from "./brand";

interface IconData {
  slug: string;
  hex: string;
  path: string;
}

/** Relative luminance of a six-digit colour. */
function luminance(hex: string): number {
  const [r, g, b] = [0, 2, 4].map((i) => {
    const v = parseInt(hex.slice(i, i + 2), 16) / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

// A near-black mark would vanish on the dark theme's tile: it is drawn in the text colour instead.
const mark = (icon: IconData): [string, BrandMarkData] => [icon.slug, { colour: icon.hex.toUpperCase(), path: icon.path, mono: luminance(icon.hex) < 0.03, wide: false }];

export const MARKS: Readonly<Record<string, BrandMarkData>> = lookupTable(
  Object.fromEntries(
    [
      siAirbnb, siAirtable, siAliexpress, siAsana, siAtlassian, siBookingdotcom, siBox, siCalendly, siCanvas, siClaude, siClickup, siCursor,
      siDiscord, siDoordash, siDropbox, siEbay, siEtsy, siExpedia, siFacebook, siFigma, siGithub, siGitlab, siGooglechrome, siGoogleclassroom,
      siGooglegemini, siHomeassistant, siHubspot, siIkea, siInstacart, siInstagram, siIntercom, siLinear, siLyft, siMailchimp, siMiro, siNewegg,
      siNotion, siOpencode, siQuickbooks, siReddit, siSafari, siShopify, siSignal, siSpotify, siStrava, siStripe, siTarget, siTelegram,
      siTodoist, siTrello, siTypeform, siUber, siUbereats, siWhatsapp, siX, siXero, siYoutube, siZendesk, siZillow, siZoom,
    ].map(mark),
  ),
);

// Multi-colour logos by service, in their raw node form: none is drawn yet, so services without a
// mark fall back to their line icon or initial.
const RAW_LOGOS: Readonly<Record<string, unknown>> = {};

/** The logos, each kept to the drawing's own node names and attributes. */
export const LOGOS: Readonly<Record<string, Logo>> = lookupTable<Logo>(
  Object.fromEntries(
    Object.entries(RAW_LOGOS).flatMap(([id, raw]) => {
      const logo = readLogo(raw);
      return logo ? [[id, logo]] : [];
    }),
  ),
);

