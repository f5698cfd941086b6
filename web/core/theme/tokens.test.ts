// The colour roles keep their contrasts in both themes: words at 4.5:1 on the surfaces they sit on,
// the focus ring at 3:1 on every surface it can meet.

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const css = readFileSync(new URL("./tokens.css", import.meta.url), "utf8");

function theme(name: "light" | "dark"): Record<string, string> {
  const block = css.match(new RegExp(`:root\\[data-theme="${name}"\\]\\s*\\{([^}]*)\\}`))?.[1] ?? "";
  return Object.fromEntries([...block.matchAll(/--([\w-]+):\s*(#[0-9a-f]{6})\s*;/gi)].map((m) => [m[1]!, m[2]!]));
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
};

const SURFACES = ["bg", "surface", "surface-2"];

describe.each(["light", "dark"] as const)("the %s theme", (name) => {
  const c = theme(name);
  it.each([
    ["text-3", SURFACES, 4.5],
    ["text-2", [...SURFACES, "surface-3"], 4.5],
    ["focus-ring", [...SURFACES, "surface-3", "accent-soft"], 3],
    ["success", ["bg", "surface", "success-soft"], 4.5],
    ["warning", ["bg", "surface", "warning-soft"], 4.5],
  ])("--%s on its surfaces", (fg, on, least) => {
    for (const bg of on as string[]) {
      expect(c[fg], `--${fg} is a plain colour`).toMatch(/^#/);
      expect(contrast(c[fg]!, c[bg]!), `--${fg} on --${bg}`).toBeGreaterThanOrEqual(least as number);
    }
  });
});
