// When the mascots' runs play again and when they stay still: hidden pages pause them, the page
// shown again, the window focused or used after a while away plays them, and the minute's restart
// only while someone is at the window.

import { describe, expect, it } from "vitest";
import { AWAY_MS, GLANCE_MS, HIDDEN_ATTRIBUTE, installMascotMotion } from "./motion";

type PlayState = "running" | "paused" | "finished";

function fakeAnimation(animationName: string, playState: PlayState, part = "figure") {
  const target = { getAttribute: (name: string) => (name === "data-part" ? part : null) };
  return {
    animationName,
    playState,
    effect: { target },
    play() {
      this.playState = "running";
    },
    pause() {
      this.playState = "paused";
    },
  };
}

function harness() {
  const win = new EventTarget();
  const doc = Object.assign(new EventTarget(), {
    visibilityState: "visible" as DocumentVisibilityState,
    focused: true,
    attrs: new Set<string>(),
    animations: [] as ReturnType<typeof fakeAnimation>[],
    defaultView: win,
    hasFocus() {
      return this.focused;
    },
    getAnimations() {
      return this.animations;
    },
  });
  Object.assign(doc, {
    documentElement: { toggleAttribute: (name: string, on: boolean) => (on ? doc.attrs.add(name) : doc.attrs.delete(name)) },
  });
  let now = 1_000_000;
  let tick = () => {};
  installMascotMotion(doc as unknown as Document, {
    now: () => now,
    setInterval: (fn) => {
      tick = fn;
    },
  });
  return {
    doc,
    win,
    /** Every figure's runs have ended. */
    finishAll: () => doc.animations.forEach((a) => (a.playState = "finished")),
    running: () => doc.animations.filter((a) => a.playState === "running").length,
    later: (ms: number) => (now += ms),
    /** The minute's timer fires (the clock is not moved: only what happened since the last one counts). */
    minute: () => tick(),
    show: (visible: boolean) => {
      doc.visibilityState = visible ? "visible" : "hidden";
      doc.dispatchEvent(new Event("visibilitychange"));
    },
    use: () => win.dispatchEvent(new Event("pointermove")),
  };
}

describe("mascot runs", () => {
  it("pauses the running figures while hidden and plays them again, finished ones from the start, when shown", () => {
    const h = harness();
    h.doc.animations.push(
      fakeAnimation("quarn-float", "running"),
      fakeAnimation("quarn-blink", "finished", "eyes"),
      fakeAnimation("quarn-bounce", "finished", "enter"),
      fakeAnimation("pulse", "running"),
    );
    h.show(false);
    expect(h.doc.attrs.has(HIDDEN_ATTRIBUTE)).toBe(true);
    expect(h.doc.animations.map((a) => a.playState)).toEqual(["paused", "finished", "finished", "running"]);
    h.show(true);
    expect(h.doc.attrs.has(HIDDEN_ATTRIBUTE)).toBe(false);
    // The entrance played once and stays done; other pages' animations are not the mascot's.
    expect(h.doc.animations.map((a) => a.playState)).toEqual(["running", "running", "finished", "running"]);
  });

  it.each([
    { case: "someone used the window during the minute", visible: true, focused: true, used: true, plays: true },
    { case: "nobody touched it", visible: true, focused: true, used: false, plays: false },
    { case: "the window has no focus", visible: true, focused: false, used: true, plays: false },
    { case: "the page is hidden", visible: false, focused: true, used: true, plays: false },
  ])("plays the minute's runs only while someone is there: $case", ({ visible, focused, used, plays }) => {
    const h = harness();
    h.use();
    h.minute(); // the minute of the first use, which played the runs at once
    h.later(1000);
    h.doc.animations.push(fakeAnimation("quarn-float", "finished"), fakeAnimation("quarn-look", "finished", "look"));
    h.doc.visibilityState = visible ? "visible" : "hidden";
    h.doc.focused = focused;
    if (used) h.use();
    h.minute();
    expect(h.running()).toBe(plays ? 2 : 0);
    // A minute without use after that stays still.
    h.finishAll();
    h.minute();
    expect(h.running()).toBe(0);
  });

  it("plays the runs when someone comes back: the first use after a while away, or the window taking focus", () => {
    const h = harness();
    h.doc.animations.push(fakeAnimation("quarn-float", "finished"));
    h.use();
    expect(h.running()).toBe(1);
    h.finishAll();
    h.later(AWAY_MS - 1);
    h.use();
    expect(h.running()).toBe(0);
    h.later(AWAY_MS);
    h.use();
    expect(h.running()).toBe(1);
    h.finishAll();
    h.win.dispatchEvent(new Event("focus"));
    expect(h.running()).toBe(1);
    // Focus lost and given back at once is no return; after a while away it is.
    h.finishAll();
    h.win.dispatchEvent(new Event("blur"));
    h.later(GLANCE_MS - 1);
    h.win.dispatchEvent(new Event("focus"));
    expect(h.running()).toBe(0);
    h.win.dispatchEvent(new Event("blur"));
    h.later(GLANCE_MS);
    h.win.dispatchEvent(new Event("focus"));
    expect(h.running()).toBe(1);
  });
});
