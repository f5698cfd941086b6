// The mascots' motion, once per document. A figure's animations are short runs that end, never
// endless loops: it plays them when it appears, when the page is shown again, when someone comes
// back to the window, and every minute while someone is there. Between runs it stands still, so a
// window nobody looks at paints nothing for it (without a GPU every moving frame costs a real
// share of a core). While the page is hidden every figure is paused.

export const MASCOT_RESTART_MS = 60_000;
/** Without input for this long, whoever was there has gone: the next input counts as a return. */
export const AWAY_MS = 60_000;
/**
 * Focus given back this soon after the window lost it is no return: someone only glanced away,
 * or the desktop took the keyboard for a moment (it does so to leave a resting caret lit).
 */
export const GLANCE_MS = 1_000;
export const HIDDEN_ATTRIBUTE = "data-quarn-hidden";

/** What counts as someone at the window: a pointer or key used on the page. */
const INPUT_EVENTS = ["pointerdown", "pointermove", "keydown", "wheel", "touchstart"] as const;

const isMascot = (a: Animation) => {
  const name = (a as CSSAnimation).animationName;
  return typeof name === "string" && name.startsWith("quarn-");
};

/** Runs seen starting, per document: a finished run is no longer listed by getAnimations(). */
const seen = new WeakMap<Document, Set<Animation>>();

function mascotAnimations(doc: Document): Animation[] {
  const all = new Set(typeof doc.getAnimations === "function" ? doc.getAnimations().filter(isMascot) : []);
  const tracked = seen.get(doc);
  for (const a of tracked ?? []) {
    // A figure taken off the page drops its runs.
    if ((a.effect as KeyframeEffect | null)?.target?.isConnected === false) tracked?.delete(a);
    else all.add(a);
  }
  return [...all];
}

/** Keeps every mascot run seen when one starts, so it can be played again once it has ended. */
function trackRuns(doc: Document): void {
  const tracked = new Set<Animation>();
  seen.set(doc, tracked);
  doc.addEventListener(
    "animationstart",
    (e) => {
      // Every run listed now, those still waiting out their delay too.
      if ((e as AnimationEvent).animationName?.startsWith("quarn-")) for (const a of mascotAnimations(doc)) tracked.add(a);
    },
    true,
  );
}

const isEntrance = (a: Animation) => (a.effect as KeyframeEffect | null)?.target?.getAttribute?.("data-part") === "enter";

/**
 * Plays the mascots' runs again: every finished "quarn-" animation from its start (entrances
 * aside: a figure arrives once) and every paused one from where it stopped. Answers how many.
 */
export function restartMascots(doc: Document = document): number {
  let n = 0;
  for (const a of mascotAnimations(doc)) {
    if (a.playState === "paused" || (a.playState === "finished" && !isEntrance(a))) {
      a.play();
      n++;
    }
  }
  return n;
}

/**
 * Pauses every running mascot animation. The stylesheet pauses them too while the page is hidden,
 * but an animation once played from script no longer follows the stylesheet's play state.
 */
export function pauseMascots(doc: Document = document): void {
  for (const a of mascotAnimations(doc)) if (a.playState === "running") a.pause();
}

/** Whether the minute's runs play: the page shows, the window has focus and was used since the last minute. */
export function runsAtMinute(state: { visible: boolean; focused: boolean; usedSinceLast: boolean }): boolean {
  return state.visible && state.focused && state.usedSinceLast;
}

export interface MotionClock {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
}

const realClock: MotionClock = { now: () => Date.now(), setInterval: (fn, ms) => setInterval(fn, ms) };

let installed: Document | null = null;

export function installMascotMotion(doc: Document = document, clock: MotionClock = realClock): void {
  if (installed === doc) return;
  installed = doc;
  trackRuns(doc);
  const win = doc.defaultView;
  const visible = () => doc.visibilityState !== "hidden";
  let lastInput = -Infinity;
  let usedSinceLast = false;

  const sync = () => {
    const hidden = !visible();
    doc.documentElement.toggleAttribute(HIDDEN_ATTRIBUTE, hidden);
    if (hidden) pauseMascots(doc);
    else restartMascots(doc);
  };
  doc.addEventListener("visibilitychange", sync);
  sync();

  // Coming back: the window takes focus, or is used again after a while untouched.
  let blurredAt = -Infinity;
  win?.addEventListener("blur", () => (blurredAt = clock.now()));
  win?.addEventListener("focus", () => {
    if (visible() && clock.now() - blurredAt >= GLANCE_MS) restartMascots(doc);
  });
  const used = () => {
    const now = clock.now();
    const back = now - lastInput >= AWAY_MS;
    lastInput = now;
    usedSinceLast = true;
    if (back && visible()) restartMascots(doc);
  };
  for (const name of INPUT_EVENTS) win?.addEventListener(name, used, { capture: true, passive: true });

  clock.setInterval(() => {
    if (runsAtMinute({ visible: visible(), focused: doc.hasFocus(), usedSinceLast })) restartMascots(doc);
    usedSinceLast = false;
  }, MASCOT_RESTART_MS);
}
