import { describe, expect, it } from "vitest";
import { dictationErrorKey, withTranscript } from "./dictation";
import { readHandoff, takeQuickAsk, USED_NONCES_KEY } from "./handoff";

const NONCE = "n".repeat(20);

function session() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe("address hand-off", () => {
  it("cuts q to 4,000 characters, reads learning fields and removes its parameters", () => {
    const h = readHandoff(new URLSearchParams({ q: "x".repeat(5_000), mode: "socratic", set: "bio_1", class: "bad value!", keep: "1" }))!;
    expect(h.text).toHaveLength(4_000);
    expect(h.learning).toEqual({ mode: "socratic", set: "bio_1" });
    expect(h.rest.toString()).toBe("keep=1");
  });

  it("reads edu as JSON or as a query string", () => {
    expect(readHandoff(new URLSearchParams({ edu: JSON.stringify({ mode: "cram", assignment: "a-2" }) }))!.learning).toEqual({ mode: "cram", assignment: "a-2" });
    expect(readHandoff(new URLSearchParams({ edu: "mode=explain&class=c7" }))!.learning).toEqual({ mode: "explain", class: "c7" });
  });

  it("sends a Quick Ask text once: the nonce is consumed and remembered", () => {
    const win: { __feroltQuickAsk?: { nonce: string } } = { __feroltQuickAsk: { nonce: NONCE } };
    const s = session();
    const h = readHandoff(new URLSearchParams({ q: "hi", send: "1", qn: NONCE }))!;
    expect(takeQuickAsk(h, win, s)).toBe(true);
    expect(win.__feroltQuickAsk).toBeUndefined();
    expect(JSON.parse(s.map.get(USED_NONCES_KEY)!)).toEqual([NONCE]);
    // The same link again, even with the nonce published again, only prefills.
    win.__feroltQuickAsk = { nonce: NONCE };
    expect(takeQuickAsk(h, win, s)).toBe(false);
  });

  it.each([
    ["no send=1", { q: "hi", qn: NONCE }, NONCE],
    ["a blank text", { q: "  ", send: "1", qn: NONCE }, NONCE],
    ["another nonce", { q: "hi", send: "1", qn: "m".repeat(20) }, NONCE],
    ["a short nonce", { q: "hi", send: "1", qn: "short" }, "short"],
    ["no published nonce", { q: "hi", send: "1", qn: NONCE }, null],
  ])("only prefills with %s", (_, query, published) => {
    const win = published ? { __feroltQuickAsk: { nonce: published } } : {};
    expect(takeQuickAsk(readHandoff(new URLSearchParams(query))!, win, session())).toBe(false);
  });
});

describe("dictation", () => {
  it.each([
    ["not-allowed", false, "blocked"],
    ["service-not-allowed", true, "blockedApp"],
    ["no-speech", false, "noSpeech"],
    ["audio-capture", false, "noMic"],
    ["network", false, "network"],
    ["network", true, "networkApp"],
    ["aborted", false, null],
    ["bad-grammar", false, "stopped"],
  ])("%s (app %s) → %s", (error, app, key) => {
    expect(dictationErrorKey(error, app)).toBe(key);
  });

  it("adds the transcript to the text there before, one space between", () => {
    expect(withTranscript("Hello ", " there")).toBe("Hello there");
    expect(withTranscript("", "hi")).toBe("hi");
  });
});
