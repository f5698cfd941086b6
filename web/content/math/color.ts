// Colours from the agent's JSON go into SVG attributes: only plain colour forms pass, so no
// url(…) reference or other paint server can be smuggled in.
const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTIONAL = /^(?:rgb|rgba|hsl|hsla)\(\s*[-0-9.%,\s/deg]+\)$/i;
const NAMED = /^[a-z]{3,20}$/i;

export function safeColor(color: unknown): string | undefined {
  if (typeof color !== "string") return undefined;
  const c = color.trim();
  return c.length <= 32 && (HEX.test(c) || FUNCTIONAL.test(c) || NAMED.test(c)) ? c : undefined;
}
