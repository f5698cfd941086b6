// The calendar's week grid: laying out 1,500 events of one week into day columns (segments,
// clusters, columns, overlaps) and their first render with layout, against the same events
// drawn as a plain list of title and time rows in the same page.
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { GridBody } from "../../web/time/calendar/GridBody";
import { viewDays } from "../../web/time/calendar/grid";
import type { TimeEvent } from "../../web/time/types";
import type { BenchCase } from "./harness";

const COUNT = 1_500;
const DAYS = viewDays("week", "2027-03-10", 1);
const LABELS = { untitled: "(no title)", conflict: "Overlaps another event", syncing: "Syncing…", syncError: "Couldn’t sync" };

function seeded(seed: number) {
  let s = seed >>> 0;
  return () => ((s = (s * 1_664_525 + 1_013_904_223) >>> 0) / 2 ** 32);
}

const EVENTS: TimeEvent[] = (() => {
  const r = seeded(7);
  return Array.from({ length: COUNT }, (_, i) => {
    const day = DAYS[Math.floor(r() * DAYS.length)]!;
    const start = new Date(`${day}T00:00`);
    start.setMinutes(6 * 60 + Math.floor(r() * 56) * 15);
    const end = new Date(start.getTime() + (15 + Math.floor(r() * 8) * 15) * 60_000);
    return { id: `evt_${i}`, title: `Event ${i}`, start: start.toISOString(), end: end.toISOString(), calendarId: "cal", location: i % 3 ? null : "Room 4" };
  });
})();

let host: HTMLDivElement | null = null;
let root: Root | null = null;

/** Mounts `node` into a fresh root, lets the browser lay it out, and unmounts it; answers the element count. */
function mountOnce(node: ReturnType<typeof createElement>): number {
  host ??= Object.assign(document.body.appendChild(document.createElement("div")), { style: "position:relative;width:1000px;height:800px;overflow:auto" } as never);
  root = createRoot(host);
  flushSync(() => root!.render(node));
  void host.offsetHeight;
  const count = host.querySelectorAll("[data-event-id], li").length;
  root.unmount();
  return count;
}

const grid = () =>
  createElement(GridBody, {
    days: DAYS,
    events: EVENTS.slice(),
    hourPx: 48,
    today: "2027-03-10",
    nowMin: null,
    workStart: 540,
    workEnd: 1_020,
    workDays: [1, 2, 3, 4, 5],
    colorOf: () => "#5b4ff5",
    locale: "en",
    labels: LABELS,
  });

const time = new Intl.DateTimeFormat("en", { hour: "numeric", minute: "2-digit" });
const list = () =>
  createElement(
    "ul",
    null,
    EVENTS.map((e) => createElement("li", { key: e.id }, createElement("b", null, e.title), " ", `${time.format(Date.parse(e.start!))} – ${time.format(Date.parse(e.end!))}`)),
  );

const bench: BenchCase = {
  what: `lay out and first render ${COUNT} events of one week`,
  subject: { label: "week grid (layout, columns, boxes)", run: () => mountOnce(grid()) },
  baseline: { label: "plain list of title and time rows", run: () => mountOnce(list()) },
  sameAnswer: true,
};

export default bench;
