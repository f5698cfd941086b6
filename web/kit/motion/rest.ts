// Endless animations (spinners, shimmers, breathing dots) rest while nobody watches the window:
// when the page is hidden, or once the window has been without focus for a while. A spinner left
// running behind other windows (a request that hangs, a connection that stays down) would
// otherwise repaint it all the time, and without a GPU every frame costs a real share of a core.
// They go on when the window is shown or focused again, the shared ones back on the one clock.

/** Without focus this long, the window counts as unwatched. */
export const REST_AFTER_MS = 30_000;

export interface RestTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: RestTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const endless = (a: Animation) => a.effect?.getTiming().iterations === Infinity;

let restDoc: Document | null = null;

/**
 * Once per document. `inPhase` tells the animations that run on the shared clock: they start
 * again at start time 0, in step with the others.
 */
export function installRest(inPhase: (a: Animation) => boolean, doc: Document = document, timers: RestTimers = realTimers): void {
  if (restDoc === doc || typeof doc.getAnimations !== "function") return;
  restDoc = doc;
  const win = doc.defaultView;
  let resting = false;
  let pending: unknown = null;

  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  const rest = () => {
    cancel();
    resting = true;
    for (const a of doc.getAnimations()) if (endless(a) && a.playState === "running") a.pause();
  };
  const wake = () => {
    cancel();
    if (!resting) return;
    resting = false;
    for (const a of doc.getAnimations()) {
      if (!endless(a) || a.playState !== "paused") continue;
      a.play();
      if (inPhase(a)) a.startTime = 0;
    }
  };
  const restLater = () => {
    cancel();
    pending = timers.setTimeout(rest, REST_AFTER_MS);
  };

  doc.addEventListener("visibilitychange", () => {
    if (doc.visibilityState === "hidden") rest();
    else if (doc.hasFocus()) wake();
    else restLater();
  });
  win?.addEventListener("focus", wake);
  win?.addEventListener("blur", restLater);
  // One that starts while the window rests waits with the others.
  doc.addEventListener(
    "animationstart",
    (e) => {
      if (!resting) return;
      const el = e.target;
      if (!el || typeof (el as Element).getAnimations !== "function") return;
      for (const a of (el as Element).getAnimations())
        if ((a as CSSAnimation).animationName === e.animationName && endless(a) && a.playState === "running") a.pause();
    },
    true,
  );
  if (doc.visibilityState === "hidden") rest();
  else if (!doc.hasFocus()) restLater();
}
