import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { AppIcon, APP_ICONS, Icon, FRAME_ICONS, iconStrokeWidth, LEARN_GLYPHS, LIVE_GLYPHS, LiveGlyph, OsIcon, osOf, PROVIDER_MARKS, ProviderLogo, ToolGlyph, ToolIcon, TOOL_ICONS } from ".";

const SETS = [
  ["AppIcon", AppIcon, APP_ICONS, 93, "plug"],
  ["Icon", Icon, FRAME_ICONS, 28, null],
  ["ToolIcon", ToolIcon, TOOL_ICONS, 31, "wrench"],
  ["LiveGlyph", LiveGlyph, LIVE_GLYPHS, 59, "wrench"],
  ["ToolGlyph", ToolGlyph, LEARN_GLYPHS, 55, null],
] as const;

describe.each(SETS)("%s", (_, Component, table, size, fallback) => {
  const names = Object.keys(table);

  it("draws every name as a hidden line drawing", () => {
    expect(names).toHaveLength(size);
    for (const name of names) {
      const html = renderToStaticMarkup(<Component name={name} />);
      expect(html, name).toMatch(/^<svg [^>]*aria-hidden="true"[^>]*fill="none"|^<svg [^>]*fill="none"[^>]*aria-hidden="true"/);
      expect(html, name).toContain("<path d=");
    }
  });

  it("falls back for an unknown name", () => {
    const html = renderToStaticMarkup(<Component name="no-such-icon" />);
    if (fallback === null) expect(html).toBe("");
    else expect(html).toBe(renderToStaticMarkup(<Component name={fallback} />));
    // Names of the prototype chain are not icons either.
    const proto = renderToStaticMarkup(<Component name="toString" />);
    expect(proto).toBe(html);
  });
});

it("gives small icons the finer stroke", () => {
  expect([iconStrokeWidth(undefined, 16), iconStrokeWidth(undefined, 20), iconStrokeWidth("size-3.5"), iconStrokeWidth("size-4 x"), iconStrokeWidth("size-5"), iconStrokeWidth("size-40")]).toEqual([1.6, 1.7, 1.6, 1.6, 1.7, 1.7]);
  expect(renderToStaticMarkup(<AppIcon name="chat" />)).toContain('stroke-width="1.7"');
  expect(renderToStaticMarkup(<Icon name="x" size={24} />)).toContain('stroke-width="1.6"');
});

it.each([
  ["cloud", "cloud"],
  ["macOS 15", "macos"],
  ["Darwin", "macos"],
  ["OS X", "macos"],
  ["osx", "macos"],
  ["Windows 11", "windows"],
  ["Ubuntu 24.04", "linux"],
  ["Arch", "linux"],
  ["FreeBSD", "other"],
])("the system %j shows the %s mark", (system, os) => {
  expect(osOf(system)).toBe(os);
});

it("draws an unknown system's mark as other", () => {
  for (const os of ["plan9", "toString"]) expect(renderToStaticMarkup(<OsIcon os={os} />)).toBe(renderToStaticMarkup(<OsIcon os="other" />));
});

it("draws the marks of the sign-in providers, and an initial for others", () => {
  for (const provider of PROVIDER_MARKS) expect(renderToStaticMarkup(<ProviderLogo provider={provider} />), provider).not.toContain("<text");
  expect(PROVIDER_MARKS).toEqual(expect.arrayContaining(["google", "apple", "microsoft"]));
  expect(renderToStaticMarkup(<ProviderLogo provider=" Google " />)).toBe(renderToStaticMarkup(<ProviderLogo provider="google" />));
  expect(renderToStaticMarkup(<ProviderLogo provider="okta" />)).toMatch(/<text[^>]*>O<\/text>/);
  expect(renderToStaticMarkup(<ProviderLogo provider="toString" label="toString" />)).toMatch(/role="img"[^>]*aria-label="toString"|aria-label="toString"[^>]*role="img"/);
});
