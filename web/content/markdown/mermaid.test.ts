// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import DOMPurify from "dompurify";
import { cleanSvg, labelColor, stripDirectives } from "./mermaid";

describe("diagram output", () => {
  it("drops scripts, foreign content, handlers, outside links and fetching styles", () => {
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" id="d1" onload="x()">
      <style>#d1 .node{fill:red} @import url(https://t.example/a.css); .e{background:url(https://t.example/p.png)} .m{marker-end:url(#arrow)}</style>
      <script>x()</script>
      <g class="node" onmouseover="x()"><rect width="10" height="10" style="fill:url(https://t.example/q)"/><text>Label</text></g>
      <foreignObject><div>html</div></foreignObject>
      <a href="javascript:x()"><text>link</text></a>
      <use xlink:href="data:text/html,x"/>
      <iframe src="https://t.example"></iframe>
      <path d="M0 0" marker-end="url(#arrow)"/>
    </svg>`;
    const out = cleanSvg(DOMPurify, svg);
    expect(out).not.toMatch(/script|foreignObject|onload|onmouseover|javascript|iframe|<use|@import|t\.example/);
    expect(out).toContain("Label");
    expect(out).toContain("#d1 .node{fill:red}");
    expect(out).toContain('marker-end="url(#arrow)"');
  });

  it("removes init directives and picks readable label colours", () => {
    expect(stripDirectives('%%{init: {"securityLevel": "loose"}}%%\nflowchart LR\n%%{ wrap }%%\nA-->B')).toBe("\nflowchart LR\n\nA-->B");
    expect([labelColor("#2563eb"), labelColor("#ca8a04"), labelColor("#ffffff")]).toEqual(["#ffffff", "#000000", "#000000"]);
  });
});
