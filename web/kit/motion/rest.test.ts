// Endless animations rest while nobody watches the window and go on when it is watched again;
// finite ones are left alone, and the shared ones come back on the one clock.

import { describe, expect, it } from "vitest";
import { REST_AFTER_MS, installRest } from "./rest";

function fakeAnimation(name: string, iterations: number, shared = false) {
  return {
    animationName: name,
    shared,
    playState: "running" as "running" | "paused" | "finished",
    startTime: 123 as number | null,
    effect: { getTiming: () => ({ iterations }) },
    play() {
      this.playState = "running";
    },
    pause() {
      this.playState = "paused";
    },
  };
}

function harness({ focused = true, visible = true } = {}) {
  const win = new EventTarget();
  const animations: ReturnType<typeof fakeAnimation>[] = [];
  const doc = Object.assign(new EventTarget(), {
    defaultView: win,
    visibilityState: (visible ? "visible" : "hidden") as DocumentVisibilityState,
    focused,
    hasFocus() {
      return this.focused;
    },
    getAnimations: () => animations,
  });
  const pending = new Map<number, () => void>();
  let next = 0;
  installRest((a) => (a as unknown as { shared: boolean }).shared, doc as unknown as Document, {
    setTimeout: (fn, ms) => {
      expect(ms).toBe(REST_AFTER_MS);
      pending.set(++next, fn);
      return next;
    },
    clearTimeout: (h) => pending.delete(h as number),
  });
  return {
    doc,
    win,
    animations,
    states: () => animations.map((a) => a.playState).join(),
    /** The while without focus passes. */
    elapse: () => {
      const due = [...pending.values()];
      pending.clear();
      due.forEach((fn) => fn());
    },
    show: (on: boolean) => {
      doc.visibilityState = on ? "visible" : "hidden";
      doc.dispatchEvent(new Event("visibilitychange"));
    },
  };
}

describe("endless animations at rest", () => {
  it("rest once the window has been unfocused for a while, and go on, in phase, when it is focused again", () => {
    const h = harness();
    h.animations.push(fakeAnimation("zq-spin", Infinity, true), fakeAnimation("pulse", Infinity), fakeAnimation("toast-in", 1));
    h.win.dispatchEvent(new Event("blur"));
    expect(h.states()).toBe("running,running,running");
    h.elapse();
    expect(h.states()).toBe("paused,paused,running");
    h.win.dispatchEvent(new Event("focus"));
    expect(h.states()).toBe("running,running,running");
    expect(h.animations.map((a) => a.startTime)).toEqual([0, 123, 123]);
  });

  it("rest at once when the page is hidden; focus back before the while is up changes nothing", () => {
    const h = harness();
    h.animations.push(fakeAnimation("zq-sheen", Infinity, true));
    h.win.dispatchEvent(new Event("blur"));
    h.win.dispatchEvent(new Event("focus"));
    h.elapse();
    expect(h.states()).toBe("running");
    h.show(false);
    expect(h.states()).toBe("paused");
    h.show(true);
    expect(h.states()).toBe("running");
  });

  it("an animation that starts while the window rests waits with the others", () => {
    const h = harness({ focused: false });
    h.elapse();
    const late = fakeAnimation("zq-spin", Infinity, true);
    const el = { getAnimations: () => [late] };
    const start = Object.assign(new Event("animationstart"), { animationName: "zq-spin" });
    Object.defineProperty(start, "target", { value: el });
    h.doc.dispatchEvent(start);
    expect(late.playState).toBe("paused");
  });
});
