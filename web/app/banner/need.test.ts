import { describe, expect, it } from "vitest";
import { computeNeed, offlineNote, readComputerState, remainingText, type ComputerState, type Need } from "./need";

const NOW = 1_700_000_000_000;
const secondsAgo = (s: number) => NOW / 1000 - s;

const paired: ComputerState = {
  reachable: true,
  paired: true,
  accessibility: true,
  screenRecording: true,
  approver: "ready",
  revoked: false,
  autoConnect: false,
  helper: "running",
  link: { state: "connected", nextRetryS: null, since: null, lastError: "" },
  deviceId: "dev-1",
};
const link = (state: string, more: Partial<NonNullable<ComputerState["link"]>> = {}) => ({
  link: { state, nextRetryS: null, since: null, lastError: "", ...more },
});
const down = (helper: string): Partial<ComputerState> => ({ reachable: false, helper, link: null });

describe("the banner's need", () => {
  const linux = { nodeBundled: true, os: "linux" };
  const macos = { nodeBundled: true, os: "macos" };
  it.each<[string, typeof linux, Partial<ComputerState> | null, boolean | null, Need | null]>([
    ["no helper in this application", { nodeBundled: false, os: "linux" }, { paired: false }, null, null],
    ["no state known yet", linux, null, null, null],
    ["signed out of the service", linux, { revoked: true, paired: false }, true, { kind: "revoked" }],
    ["not paired", linux, { paired: false, reachable: false }, null, { kind: "connect" }],
    ["paired, reachable and listed", linux, {}, true, null],
    ["the account check has no answer yet", linux, {}, null, null],
    ["the account does not list it", linux, {}, false, { kind: "connect" }],
    ["approvals need enrolling", linux, { approver: "needs_enrolment" }, true, { kind: "enroll" }],
    ["approvals enrolled with another key", linux, { approver: "mismatch" }, true, { kind: "mismatch" }],
    ["macOS without accessibility", macos, { accessibility: false, screenRecording: false }, true, { kind: "access", pane: "accessibility" }],
    ["macOS without screen recording", macos, { screenRecording: false }, true, { kind: "access", pane: "screen" }],
    ["permissions do not count elsewhere", linux, { accessibility: false, screenRecording: false }, true, null],
    ["link revoked", linux, link("revoked"), true, { kind: "revoked" }],
    ["link stopped", linux, link("stopped"), true, { kind: "offline", why: "stopped" }],
    ["link backing off: the wait rounded up", linux, link("backoff", { nextRetryS: 7.2 }), true, { kind: "offline", why: "retrying", retryS: 8 }],
    ["link backing off with no wait", linux, link("backoff", { nextRetryS: 0 }), true, { kind: "offline", why: "unreachable" }],
    ["link connecting for 15 s", linux, link("connecting", { since: secondsAgo(15) }), true, null],
    ["link connecting for 21 s", linux, link("connecting", { since: secondsAgo(21) }), true, { kind: "offline", why: "unreachable" }],
    ["the link's need comes before the account's", linux, link("stopped"), false, { kind: "offline", why: "stopped" }],
    ["helper backing off after a crash", linux, down("backoff"), true, { kind: "offline", why: "helper" }],
    ["helper missing", linux, down("missing"), true, { kind: "offline", why: "helper" }],
    ["helper paused", linux, down("paused"), true, { kind: "offline", why: "helper" }],
    ["helper stopped", linux, down("stopped"), true, { kind: "offline", why: "helper" }],
    ["helper starting", linux, down("starting"), true, null],
    ["helper starting, not listed", linux, down("starting"), false, { kind: "connect" }],
    ["an unreachable helper's link does not count", linux, { ...down("starting"), ...link("stopped") }, true, null],
  ])("%s", (_name, app, state, listed, need) => {
    expect(computeNeed(app, state && { ...paired, ...state }, listed, NOW)).toEqual(need);
  });
});

describe("what the banner reads", () => {
  it("takes the desktop's answer leniently", () => {
    const state = readComputerState({
      reachable: true,
      paired: "yes",
      helper: "running",
      link: { state: "backoff", next_retry_s: "3", since: 5, last_error: 7 },
      deviceId: "",
    });
    expect(state).toMatchObject({ reachable: true, paired: false, deviceId: null, link: { state: "backoff", nextRetryS: null, since: 5, lastError: "" } });
    expect(readComputerState(null)).toBeNull();
    expect(readComputerState([1])).toBeNull();
  });

  it.each<[string, Need, string, ReturnType<typeof offlineNote>]>([
    ["a time-out", { kind: "offline", why: "unreachable" }, "connect timed out after 10s", "timedOut"],
    ["a timeout", { kind: "offline", why: "retrying", retryS: 3 }, "ReadTimeout", "timedOut"],
    ["a name that did not resolve", { kind: "offline", why: "unreachable" }, "getaddrinfo ENOTFOUND api.quarn.test", "checkConnection"],
    ["a refused connection", { kind: "offline", why: "stopped" }, "Connection refused", "checkConnection"],
    ["no route", { kind: "offline", why: "unreachable" }, "No route to host", "checkConnection"],
    ["another error", { kind: "offline", why: "unreachable" }, "handshake failed", null],
    ["a stopped helper", { kind: "offline", why: "helper" }, "timed out", null],
    ["no offline need", { kind: "connect" }, "timed out", null],
  ])("notes %s", (_name, need, lastError, note) => {
    expect(offlineNote(need, { state: "backoff", nextRetryS: 1, since: null, lastError })).toBe(note);
  });

  it.each<[number | null, number | null, number, string | null]>([
    [NOW, 600, NOW, "10:00"],
    [NOW, 600, NOW + 1, "10:00"],
    [NOW, 600, NOW + 1000, "9:59"],
    [NOW, 600, NOW + 590_500, "0:10"],
    [NOW, 65, NOW, "1:05"],
    [NOW, 600, NOW + 600_000, null],
    [null, 600, NOW, null],
    [NOW, null, NOW, null],
  ])("a code shown at %s for %s s has %s → %s left", (shownAt, expiresIn, now, text) => {
    expect(remainingText(shownAt, expiresIn, now)).toBe(text);
  });
});
