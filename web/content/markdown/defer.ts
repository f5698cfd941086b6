// The blocks of a long finished reply past its first screen: each waits as its plain text (so
// find-in-page and a selection see every word) until it comes within a screen of the view, or
// the page has a moment to spare, when it is drawn as Markdown, in the reply's order, a little at
// a time so no task grows long.

/**
 * Weight (characters, see PreparedBlock.weight) of the blocks drawn in one spare moment: their
 * render is a transition, cut into short slices that give way to input.
 */
export const IDLE_WEIGHT = 20_000;

type Idle = (run: () => void) => void;

// WebKit has no requestIdleCallback: a timer after the next frame leaves the frame's work first.
const whenIdle: Idle =
  typeof requestIdleCallback === "function"
    ? (run) => void requestIdleCallback(run, { timeout: 500 })
    : (run) => void requestAnimationFrame(() => setTimeout(run, 0));

/** The nearest ancestor that scrolls vertically; null for the page itself. */
function scrollerOf(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

interface Waiting {
  weight: number;
  reveal(): void;
  el: Element;
}

export class Deferral {
  #waiting = new Map<number, Waiting>();
  #observer: IntersectionObserver | null = null;
  #scheduled = false;
  #listeners = new Set<() => void>();

  constructor(private readonly idle: Idle = whenIdle) {}

  subscribe = (listener: () => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };
  /** Whether any block still waits to be drawn. */
  waiting = () => this.#waiting.size > 0;

  /** A block at `index` waits; `reveal` draws it. Answers the call that stops the wait. */
  add(index: number, el: Element, weight: number, reveal: () => void): () => void {
    const was = this.waiting();
    this.#waiting.set(index, { weight, reveal, el });
    this.#observe(el);
    this.#schedule();
    if (!was) this.#changed();
    return () => this.#drop(index);
  }

  #drop(index: number) {
    const w = this.#waiting.get(index);
    if (!w) return;
    this.#waiting.delete(index);
    this.#observer?.unobserve(w.el);
    if (!this.waiting()) this.#changed();
  }

  #reveal(index: number) {
    const w = this.#waiting.get(index);
    if (!w) return;
    this.#drop(index);
    w.reveal();
  }

  #observe(el: Element) {
    if (typeof IntersectionObserver !== "function") return;
    this.#observer ??= new IntersectionObserver(
      (entries) => {
        for (const e of entries) if (e.isIntersecting) this.#reveal(Number((e.target as HTMLElement).dataset.mdBlock));
      },
      { root: scrollerOf(el), rootMargin: "100% 0px" },
    );
    this.#observer.observe(el);
  }

  #schedule() {
    if (this.#scheduled || !this.waiting()) return;
    this.#scheduled = true;
    this.idle(() => {
      this.#scheduled = false;
      let weight = 0;
      // The earliest first, as a reader goes.
      for (const index of [...this.#waiting.keys()].sort((a, b) => a - b)) {
        if (weight > 0 && weight + this.#waiting.get(index)!.weight > IDLE_WEIGHT) break;
        weight += this.#waiting.get(index)!.weight;
        this.#reveal(index);
      }
      this.#schedule();
    });
  }

  /** The reply left: nothing more is drawn. */
  close() {
    this.#observer?.disconnect();
    this.#waiting.clear();
  }

  #changed() {
    for (const l of this.#listeners) l();
  }
}
