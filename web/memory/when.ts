// How long ago something happened, in the locale's own words ("5 minutes ago", "yesterday"),
// from the engine's relative time format: the page needs no catalogue texts and no clock.

const UNITS: readonly [Intl.RelativeTimeFormatUnit, number][] = [
  ["minute", 60],
  ["hour", 3_600],
  ["day", 86_400],
];

export function ago(time: number, now: number, locale: string): string {
  const seconds = Math.max(0, (now - time) / 1000);
  let format: Intl.RelativeTimeFormat;
  try {
    format = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
  } catch {
    format = new Intl.RelativeTimeFormat("en", { numeric: "auto" });
  }
  let [unit, size] = UNITS[0]!;
  for (const [u, s] of UNITS) if (seconds >= s) [unit, size] = [u, s];
  return format.format(-Math.floor(seconds / size), unit);
}
