import { describe, expect, it } from "vitest";
import { findPhysical } from "./check-direction.mjs";

describe("physical left/right in styles", () => {
  it.each([
    ["css", "  margin-left: 4px;", "margin-inline-start"],
    ["css", "  padding-right: var(--space-2);", "padding-inline-end"],
    ["css", "  border-left: 1px solid red;", "border-inline-start"],
    ["css", "  right: 0;", "inset-inline-end"],
    ["css", "  text-align: left;", "start"],
    ["css", "  border-top-right-radius: 0;", "border-start-end-radius"],
    ["css", "  transform-origin: left center;", "--inline-start"],
    ["css", "  padding: 0 var(--space-2) 0 calc(4px + 2px);", "padding-block and padding-inline"],
    ["tsx", '<i style={{ left: `${x}%`, top: 0 }} />', "inline-start/end"],
    ["tsx", '<i style={{ marginRight: 4 }} />', "inline-start/end"],
  ] as const)("%s %s is found", (kind, line, say) => {
    const found = findPhysical(line, kind);
    expect(found).toHaveLength(1);
    expect(found[0]!.say).toContain(say);
  });

  it.each([
    ["css", "  margin-inline-start: 4px;"],
    ["css", "  inset-inline-end: 0;"],
    ["css", "  text-align: start;"],
    ["css", "  left: 50%; /* physical: centred */"],
    ["css", "  /* the left: column */ top: 0;"],
    ["css", "  scroll-snap-align: start;"],
    ["css", "  padding: 4px 8px 2px 8px;"],
    ["css", "  margin: 0 auto;"],
    ["tsx", "const left = 3; el.scrollBy({ left: 10 });"],
    ["tsx", '<i style={{ insetInlineStart: 2 }} />'],
    ["tsx", '<i style={{ left: x /* physical: a point on a screenshot */ }} />'],
  ] as const)("%s %s passes", (kind, line) => {
    expect(findPhysical(line, kind)).toEqual([]);
  });
});
