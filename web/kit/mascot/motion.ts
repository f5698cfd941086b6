// Once per document: figures pause while the page is hidden, and the finite mascot animations
// (blinking, looking about, hopping) start again on return and every minute, so a figure left on
// screen stays alive without animating all the time.

export const MASCOT_RESTART_MS = 60_000;
export const HIDDEN_ATTRIBUTE = "data-quarn-hidden";

let installed: Document | null = null;

/** Plays again every finished "quarn-" animation of the mascots on the page (entrances aside). */
export function restartMascots(doc: Document = document): number {
  if (typeof doc.getAnimations !== "function") return 0;
  let n = 0;
  for (const a of doc.getAnimations()) {
    const name = (a as CSSAnimation).animationName;
    const target = (a.effect as KeyframeEffect | null)?.target;
    if (typeof name !== "string" || !name.startsWith("quarn-") || a.playState !== "finished") continue;
    if (target instanceof Element && target.getAttribute("data-part") === "enter") continue;
    a.play();
    n++;
  }
  return n;
}

export function installMascotMotion(doc: Document = document): void {
  if (installed === doc) return;
  installed = doc;
  const sync = () => {
    const hidden = doc.visibilityState === "hidden";
    doc.documentElement.toggleAttribute(HIDDEN_ATTRIBUTE, hidden);
    if (!hidden) restartMascots(doc);
  };
  doc.addEventListener("visibilitychange", sync);
  sync();
  setInterval(() => {
    if (doc.visibilityState !== "hidden") restartMascots(doc);
  }, MASCOT_RESTART_MS);
}
