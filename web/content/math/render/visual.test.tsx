// @vitest-environment jsdom
// The drawn graphs and charts: legend entries switch series, a failed block keeps its source
// behind a disclosure, and the graph frame zooms by the wheel only once clicked, by ×1.4 with
// the buttons and ×1.6 on a double click, and reads coordinates away from a curve.
import { act } from "react";
import { describe, expect, it } from "vitest";
import math from "../../../locales/en/app/math.json";
import type { ChartSpec, GraphSpec } from "../../../core/schemas";
import { testDom } from "../../../test/dom";
import { validateGraph } from "../graph";
import { ChartView } from "./ChartView";
import { GraphView } from "./GraphView";
import { VisualBlock } from "./VisualBlock";

const dom = testDom({ messages: { app: { math } } });

const fire = (target: Element, type: string, init: MouseEventInit & { deltaY?: number; deltaMode?: number; pointerId?: number } = {}) => {
  const event = type === "wheel" ? new WheelEvent(type, { bubbles: true, cancelable: true, ...init }) : new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
  // jsdom has no PointerEvent; the id is what tells two fingers apart.
  if (init.pointerId !== undefined) Object.defineProperty(event, "pointerId", { value: init.pointerId });
  act(() => void target.dispatchEvent(event));
  return event;
};

describe("chart legend", () => {
  const fills = () => [...dom.container.querySelectorAll("svg[role=img] path[fill]")].map((p) => p.getAttribute("fill"));
  const legendButton = (text: string) => [...dom.container.querySelectorAll("ul button")].find((b) => b.textContent?.startsWith(text)) as HTMLButtonElement;

  it("an entry hides its series and shows it again", () => {
    const spec: ChartSpec = { version: 1, type: "bar", labels: ["a", "b", "c"], series: [{ name: "North", values: [1, 2, 3], color: "#111111" }, { name: "South", values: [4, 5, 6], color: "#222222" }] };
    dom.render(<ChartView spec={spec} />);
    expect(fills().filter((f) => f === "#222222")).toHaveLength(3);
    act(() => legendButton("South").click());
    expect(legendButton("South").getAttribute("aria-pressed")).toBe("false");
    expect(fills().filter((f) => f === "#222222")).toHaveLength(0);
    expect(fills().filter((f) => f === "#111111")).toHaveLength(3);
    act(() => legendButton("South").click());
    expect(fills().filter((f) => f === "#222222")).toHaveLength(3);
  });

  it("a pie's entry hides its slice", () => {
    const spec: ChartSpec = { version: 1, type: "pie", labels: ["Rent", "Food", "Fun"], series: [{ values: [5, 3, 2] }] };
    dom.render(<ChartView spec={spec} />);
    const slices = () => dom.container.querySelectorAll("svg[role=img] path[fill]").length;
    expect(slices()).toBe(3);
    act(() => legendButton("Food").click());
    expect(slices()).toBe(2);
  });

  it("offers every export and full screen", () => {
    dom.render(<ChartView spec={{ version: 1, type: "line", series: [{ values: [1, 2] }] }} />);
    for (const label of ["Save as PNG", "Save as SVG", "Save as CSV", "Copy as image", "Full screen"]) expect(dom.button(label)).toBeDefined();
  });
});

describe("a block that cannot be drawn", () => {
  it("names the fault and keeps its source folded away", () => {
    const body = '{"items": [{"kind": "fn", "expr": "x^"}]';
    dom.render(<VisualBlock lang="graph" body={body} complete />);
    const details = dom.container.querySelector("details");
    expect(dom.container.textContent).toContain("This graph can’t be drawn");
    expect(details?.open).toBe(false);
    expect(details?.querySelector("summary")?.textContent).toBe("Show the source");
    expect(details?.querySelector("pre")?.textContent).toBe(body);
  });
});

describe("graph frame", () => {
  const graph = (): GraphSpec => {
    const r = validateGraph({ version: 1, x: [-10, 10], y: [-6, 6], items: [{ kind: "point", x: -9, y: 5 }, { kind: "fn", expr: "-5", label: "floor" }] });
    if (!r.ok) throw new Error(r.error);
    return r.spec;
  };
  const svg = () => dom.container.querySelector("svg[role=img]") as SVGSVGElement;
  // jsdom lays nothing out, so the plot keeps its fallback size, 560 × 336, at the page's origin.
  const readout = (x: number, y: number) => {
    fire(svg(), "pointermove", { clientX: x, clientY: y });
    return svg().querySelector("g[data-export=skip] text")?.textContent ?? "";
  };
  const rightEdge = () => Number(/^\(([-\d.]+),/.exec(readout(560, 0))?.[1]);

  it("reads the pointer's coordinates away from a curve and snaps to the curve within 18 px", () => {
    dom.render(<GraphView spec={graph()} />);
    expect(readout(560, 0)).toBe("(10, 6)");
    // y = −5 lies at 308 px; 17 px above it snaps, 19 px above it does not.
    expect(readout(280, 291)).toMatch(/^floor \(.*, -5\)$/);
    expect(readout(280, 289)).not.toMatch(/floor/);
  });

  it("zooms ×1.4 with the button and ×1.6 on a double click", () => {
    dom.render(<GraphView spec={graph()} />);
    act(() => (dom.container.querySelector("button[aria-label='Zoom in']") as HTMLButtonElement).click());
    expect(rightEdge()).toBeCloseTo(10 / 1.4, 2);
    act(() => (dom.container.querySelector("button[aria-label='Reset view']") as HTMLButtonElement).click());
    fire(svg(), "dblclick", { clientX: 280, clientY: 168 });
    expect(rightEdge()).toBeCloseTo(10 / 1.6, 2);
  });

  it("zooms by a two-finger pinch around the fingers' midpoint", () => {
    dom.render(<GraphView spec={graph()} />);
    fire(svg(), "pointerdown", { button: 0, pointerId: 1, clientX: 230, clientY: 168 });
    fire(svg(), "pointerdown", { button: 0, pointerId: 2, clientX: 330, clientY: 168 });
    fire(svg(), "pointermove", { pointerId: 2, clientX: 430, clientY: 168 });
    fire(svg(), "pointerup", { pointerId: 1 });
    fire(svg(), "pointerup", { pointerId: 2 });
    // The fingers moved from 100 px to 200 px apart: twice as close, around x = 0.
    expect(rightEdge()).toBeCloseTo(5, 2);
  });

  it("lets the wheel scroll the page until the graph is clicked, then zooms by the clamped delta", () => {
    dom.render(<GraphView spec={graph()} />);
    expect(fire(svg(), "wheel", { deltaY: -100, clientX: 280, clientY: 168 }).defaultPrevented).toBe(false);
    expect(rightEdge()).toBe(10);
    fire(svg(), "pointerdown", { button: 0, clientX: 280, clientY: 168 });
    fire(svg(), "pointerup", { button: 0, clientX: 280, clientY: 168 });
    // Three lines of 16 px each.
    expect(fire(svg(), "wheel", { deltaY: -3, deltaMode: 1, clientX: 280, clientY: 168 }).defaultPrevented).toBe(true);
    expect(rightEdge()).toBeCloseTo(10 / Math.exp(0.0022 * 48), 2);
    // Leaving the graph hands the wheel back to the page.
    fire(svg(), "pointerleave");
    fire(svg(), "pointerout");
    expect(fire(svg(), "wheel", { deltaY: -100 }).defaultPrevented).toBe(false);
  });
});
