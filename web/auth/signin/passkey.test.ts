import { describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { PASSKEY_RETRIES, PasskeySignIn, passkeyFailure, type PasskeyDeps } from "./passkey";

const named = (name: string, code?: string) => Object.assign(new Error(name), { name, ...(code ? { code } : {}) });
const refused = () => new AmbrelApiError({ status: 401, code: "unauthorized", message: "We couldn’t verify your passkey. Please try again." });

describe("passkey failures", () => {
  it.each([
    [named("NotAllowedError"), { show: "nothing" }],
    [named("AbortError"), { show: "nothing" }],
    [named("Error", "ERROR_CEREMONY_ABORTED"), { show: "nothing" }],
    [named("SecurityError"), { show: "key", key: "domain" }],
    [named("Error", "ERROR_INVALID_DOMAIN"), { show: "key", key: "domain" }],
    [named("Error", "ERROR_INVALID_RP_ID"), { show: "key", key: "domain" }],
    [named("NotSupportedError"), { show: "key", key: "unsupported" }],
    [named("UnknownError"), { show: "key", key: "failed" }],
    [refused(), { show: "text", text: "We couldn’t verify your passkey. Please try again." }],
  ])("%s → %j", (err, shown) => expect(passkeyFailure(err)).toEqual(shown));
});

/** A ceremony the test answers: each call waits until the test settles it. */
function harness() {
  const ceremonies: { autofill: boolean; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  const timers: { ms: number; run(): void; cleared: boolean }[] = [];
  let verify: (response: unknown) => Promise<{ accessToken: string }> = async () => ({ accessToken: "t" });
  const deps: PasskeyDeps = {
    options: async () => ({ challenge: "c" }),
    ceremony: (_o, autofill) => new Promise((resolve, reject) => ceremonies.push({ autofill, resolve, reject })),
    verify: (r) => verify(r) as never,
    cancel: vi.fn(),
    schedule: (run, ms) => {
      const timer = { ms, run, cleared: false };
      timers.push(timer);
      return () => (timer.cleared = true);
    },
  };
  const events = { signedIn: vi.fn(), failed: vi.fn() };
  const flow = new PasskeySignIn(deps, events);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { flow, deps, events, ceremonies, timers, settle, setVerify: (v: typeof verify) => (verify = v) };
}

describe("passkey sign-in", () => {
  it("retries autofill after refusals and failed sign-ins, 1, 2, 4, 8, 16 s, then stops", async () => {
    const h = harness();
    h.setVerify(async () => Promise.reject(refused()));
    h.flow.startAutofill();
    for (let n = 0; n <= PASSKEY_RETRIES; n++) {
      await h.settle();
      expect(h.ceremonies).toHaveLength(n + 1);
      expect(h.ceremonies[n]!.autofill).toBe(true);
      // Alternately the user declines and the service refuses the chosen passkey.
      if (n % 2) h.ceremonies[n]!.reject(named("NotAllowedError"));
      else h.ceremonies[n]!.resolve({ id: "cred" });
      await h.settle();
      if (n < PASSKEY_RETRIES) h.timers[n]!.run();
    }
    expect(h.timers.map((t) => t.ms)).toEqual([1000, 2000, 4000, 8000, 16000]);
    await h.settle();
    expect(h.ceremonies).toHaveLength(PASSKEY_RETRIES + 1);
    expect(h.events.signedIn).not.toHaveBeenCalled();
    expect(h.events.failed).toHaveBeenCalledTimes(PASSKEY_RETRIES + 1);
  });

  it("does not retry a cancelled ceremony, and a chosen passkey signs in", async () => {
    const h = harness();
    h.flow.startAutofill();
    await h.settle();
    h.ceremonies[0]!.reject(named("AbortError"));
    await h.settle();
    expect(h.timers).toHaveLength(0);

    const again = harness();
    again.flow.startAutofill();
    await again.settle();
    again.ceremonies[0]!.resolve({ id: "cred" });
    await again.settle();
    expect(again.events.signedIn).toHaveBeenCalledWith({ accessToken: "t" });
  });

  it("the button's ceremony puts autofill aside and autofill resumes after it fails", async () => {
    const h = harness();
    h.flow.startAutofill();
    await h.settle();
    void h.flow.runButton();
    await h.settle();
    expect(h.ceremonies.map((c) => c.autofill)).toEqual([true, false]);
    // The browser ends the autofill ceremony when the new one starts: that answer is ignored.
    h.ceremonies[0]!.reject(named("AbortError"));
    h.ceremonies[1]!.reject(named("NotAllowedError"));
    await h.settle();
    expect(h.events.failed).toHaveBeenCalledTimes(1);
    expect(h.ceremonies.map((c) => c.autofill)).toEqual([true, false, true]);
    expect(h.flow.buttonRunning).toBe(false);
  });

  it("leaving cancels the ceremony and any retry; a late answer is ignored", async () => {
    const h = harness();
    h.setVerify(async () => Promise.reject(refused()));
    h.flow.startAutofill();
    await h.settle();
    h.ceremonies[0]!.resolve({ id: "cred" });
    await h.settle();
    expect(h.timers).toHaveLength(1);
    h.timers[0]!.run();
    await h.settle();
    h.flow.stop();
    expect(h.deps.cancel).toHaveBeenCalled();
    h.ceremonies[1]!.resolve({ id: "cred" });
    await h.settle();
    expect(h.events.failed).toHaveBeenCalledTimes(1);
    expect(h.events.signedIn).not.toHaveBeenCalled();
  });
});
