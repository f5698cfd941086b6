// The page renderer's arithmetic, kept apart from the component: where pages sit at a width,
// which pages are mounted and drawn first, how sharp a canvas may be, which sharp canvases stay,
// zoom limits and when scrolling is fast enough to hold sharp drawing back.

export const PAGE_GAP = 12;
export const PAGE_MARGIN = 16;
export const MAX_PAGE_WIDTH = 960;
export const MIN_PAGE_WIDTH = 120;
/** The shape of a page nothing is known of yet (US Letter). */
export const DEFAULT_PAGE = { width: 612, height: 792 };
/** Pages this many view heights beyond the visible area stay mounted. */
export const MOUNT_VIEWS = 1.5;
/** Jobs run at most this many pages past the visible ones. */
export const JOB_REACH = 2;
export const MAX_JOBS = 2;
export const MAX_PAGE_OBJECTS = 24;
export const LOW_WIDTH = 160;
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 4;
export const ZOOM_SNAP = 0.06;
/** Scrolling faster than this (px/ms) holds sharp drawing until it has rested SETTLE_MS. */
export const FAST_SCROLL = 2;
export const SETTLE_MS = 120;

export interface PageSize {
  width: number;
  height: number;
}

export interface Layout {
  width: number;
  tops: number[];
  heights: number[];
  total: number;
}

/** A page's width at the view's width and zoom. */
export function pageWidth(viewWidth: number, zoom: number): number {
  const fit = Math.min(Math.max(viewWidth - 32, 0), MAX_PAGE_WIDTH);
  return Math.max(MIN_PAGE_WIDTH, fit * zoom);
}

/** Tops and heights of `count` pages; a page whose size is unknown takes the first page's shape. */
export function layoutPages(count: number, sizes: ReadonlyMap<number, PageSize>, viewWidth: number, zoom: number): Layout {
  const width = pageWidth(viewWidth, zoom);
  const first = sizes.get(1) ?? DEFAULT_PAGE;
  const tops: number[] = [];
  const heights: number[] = [];
  let y = PAGE_MARGIN;
  for (let n = 1; n <= count; n++) {
    const size = sizes.get(n) ?? first;
    const h = (width * size.height) / size.width;
    tops.push(y);
    heights.push(h);
    y += h + (n < count ? PAGE_GAP : 0);
  }
  return { width, tops, heights, total: y + PAGE_MARGIN };
}

/** First page (1-based) whose bottom is below `y`. */
function pageAt(layout: Layout, y: number): number {
  let lo = 0;
  let hi = layout.tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (layout.tops[mid]! + layout.heights[mid]! < y) lo = mid + 1;
    else hi = mid;
  }
  return lo + 1;
}

export interface Visible {
  /** Visible pages, first and last (1-based); 0 when there are none. */
  first: number;
  last: number;
  /** The page showing the most of itself. */
  current: number;
  /** Pages mounted: within MOUNT_VIEWS view heights of the visible area. */
  mountFrom: number;
  mountTo: number;
}

export function visiblePages(layout: Layout, scrollTop: number, viewHeight: number): Visible {
  const count = layout.tops.length;
  if (count === 0) return { first: 0, last: 0, current: 0, mountFrom: 0, mountTo: 0 };
  const bottom = scrollTop + viewHeight;
  const first = pageAt(layout, scrollTop);
  let last = first;
  while (last < count && layout.tops[last]! < bottom) last++;
  let current = first;
  let most = -1;
  for (let n = first; n <= last; n++) {
    const top = layout.tops[n - 1]!;
    const shown = Math.min(bottom, top + layout.heights[n - 1]!) - Math.max(scrollTop, top);
    if (shown > most) {
      most = shown;
      current = n;
    }
  }
  const reach = MOUNT_VIEWS * viewHeight;
  const mountFrom = pageAt(layout, scrollTop - reach);
  let mountTo = last;
  while (mountTo < count && layout.tops[mountTo]! < bottom + reach) mountTo++;
  return { first, last, current, mountFrom, mountTo };
}

/** The order pages are drawn in: visible ones first, then by distance from the current page, up to JOB_REACH beyond. */
export function jobOrder(v: Visible, count: number): number[] {
  if (v.first === 0) return [];
  const from = Math.max(1, v.first - JOB_REACH);
  const to = Math.min(count, v.last + JOB_REACH);
  const pages: number[] = [];
  for (let n = from; n <= to; n++) pages.push(n);
  const visible = (n: number) => n >= v.first && n <= v.last;
  return pages.sort((a, b) => Number(visible(b)) - Number(visible(a)) || Math.abs(a - v.current) - Math.abs(b - v.current) || a - b);
}

/** Pixels one sharp canvas may hold: fewer on touch devices. */
export const canvasLimit = (coarse: boolean) => (coarse ? 8_000_000 : 12_000_000);
/** Pixels all sharp canvases together may hold. */
export const cacheBudget = (coarse: boolean) => (coarse ? 24_000_000 : 64_000_000);

/** The pixel ratio of a sharp canvas for a page drawn `width` × `height` CSS pixels. */
export function sharpRatio(width: number, height: number, devicePixelRatio: number, coarse: boolean): number {
  const ratio = Math.min(2, Math.max(1, devicePixelRatio || 1));
  const pixels = width * ratio * height * ratio;
  const limit = canvasLimit(coarse);
  return pixels <= limit ? ratio : Math.sqrt(limit / (width * height));
}

/**
 * The sharp canvases kept, least recently used first out, within a pixel budget; a canvas of
 * another width than the current one is dropped at once.
 */
export class CanvasCache<C> {
  private entries = new Map<number, { canvas: C; pixels: number; width: number }>();
  private held = 0;
  constructor(
    private budget: number,
    private release: (page: number, canvas: C) => void,
  ) {}

  get pixels() {
    return this.held;
  }

  get(page: number, width: number): C | null {
    const e = this.entries.get(page);
    if (!e || e.width !== width) return null;
    this.entries.delete(page);
    this.entries.set(page, e);
    return e.canvas;
  }

  /** Keeps the canvas; answers the pages whose canvases were let go to make room. */
  put(page: number, width: number, canvas: C, pixels: number): number[] {
    this.drop(page);
    this.entries.set(page, { canvas, pixels, width });
    this.held += pixels;
    const dropped: number[] = [];
    for (const [p] of this.entries) {
      if (this.held <= this.budget || p === page) break;
      this.drop(p);
      dropped.push(p);
    }
    return dropped;
  }

  /** Lets go of every canvas not drawn at `width`; answers their pages. */
  keepWidth(width: number): number[] {
    const dropped = [...this.entries].filter(([, e]) => e.width !== width).map(([p]) => p);
    dropped.forEach((p) => this.drop(p));
    return dropped;
  }

  drop(page: number) {
    const e = this.entries.get(page);
    if (!e) return;
    this.entries.delete(page);
    this.held -= e.pixels;
    this.release(page, e.canvas);
  }

  clear() {
    [...this.entries.keys()].forEach((p) => this.drop(p));
  }
}

/** A zoom within 0.5..4, to 0.01, and 1 when within 0.06 of it. */
export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return 1;
  const z = Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom)) * 100) / 100;
  return Math.abs(z - 1) <= ZOOM_SNAP ? 1 : z;
}

/** The wheel's zoom factor with Ctrl or Cmd held. */
export const wheelFactor = (deltaY: number) => Math.exp(-deltaY / 200);

/** The scroll offset that keeps the content point at `anchor` (px from the view's top) in place across a zoom. */
export function zoomScroll(scroll: number, anchor: number, from: number, to: number): number {
  return Math.max(0, ((scroll + anchor) * to) / from - anchor);
}

/** Follows scrolling speed: fast scrolling holds sharp drawing until it has rested. */
export class ScrollPace {
  private last: { y: number; at: number } | null = null;
  private fastUntil = -Infinity;

  /** Notes a scroll position at time `at` (ms); answers whether sharp drawing is held. */
  note(y: number, at: number): boolean {
    if (this.last && at > this.last.at) {
      const speed = Math.abs(y - this.last.y) / (at - this.last.at);
      if (speed > FAST_SCROLL) this.fastUntil = at + SETTLE_MS;
    }
    this.last = { y, at };
    return this.held(at);
  }

  held(at: number): boolean {
    return at < this.fastUntil;
  }

  /** When drawing may go on again. */
  get until() {
    return this.fastUntil;
  }
}

/** Runs at most `limit` jobs at once, newest priorities first; cancelled jobs are dropped. */
export class JobQueue {
  private waiting: { key: number; run: () => Promise<void> }[] = [];
  private running = new Set<number>();
  /** The most jobs seen running at one time. */
  peak = 0;
  constructor(private limit = MAX_JOBS) {}

  /** Replaces the waiting jobs with these, in this order (jobs already running go on). */
  plan(jobs: { key: number; run: () => Promise<void> }[]) {
    this.waiting = jobs.filter((j) => !this.running.has(j.key));
    this.pump();
  }

  /** Adds a job after those waiting. */
  add(job: { key: number; run: () => Promise<void> }) {
    if (this.running.has(job.key) || this.waiting.some((j) => j.key === job.key)) return;
    this.waiting.push(job);
    this.pump();
  }

  get active() {
    return this.running.size;
  }

  clear() {
    this.waiting = [];
  }

  private pump() {
    while (this.running.size < this.limit && this.waiting.length > 0) {
      const job = this.waiting.shift()!;
      this.running.add(job.key);
      this.peak = Math.max(this.peak, this.running.size);
      void job
        .run()
        .catch(() => {})
        .finally(() => {
          this.running.delete(job.key);
          this.pump();
        });
    }
  }
}
