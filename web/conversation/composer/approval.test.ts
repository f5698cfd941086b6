import { describe, expect, it } from "vitest";
import { ModeSequencer, parseModeState, picked, type ModeState, type ModeView } from "./approval";

const smart: ModeState = { defaultMode: "smart", sessionMode: null, effective: "smart" };

function deferred() {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(initial: ModeState = smart) {
  const calls: { mode: string | null; answer: ReturnType<typeof deferred> }[] = [];
  const views: ModeView[] = [];
  const errors: unknown[] = [];
  const seq = new ModeSequencer(
    initial,
    (mode) => {
      const answer = deferred();
      calls.push({ mode, answer });
      return answer.promise;
    },
    (view, err) => {
      views.push(view);
      if (err !== undefined) errors.push(err);
    },
  );
  return { seq, calls, views, errors };
}

const answer = (mode: "manual" | "smart" | "auto" | null) => ({ defaultMode: "smart", sessionMode: mode });

describe("approval-mode picks", () => {
  it("picking the default clears the chat's own mode instead of setting it", () => {
    const own = picked(smart, "auto");
    expect(own).toEqual({ defaultMode: "smart", sessionMode: "auto", effective: "auto" });
    expect(picked(own, "smart")).toEqual(smart);
  });

  it("shows a pick at once, busy, and confirms it with the answer", async () => {
    const { seq, calls } = setup();
    const done = seq.pick("auto");
    expect(seq.current).toEqual({ state: { defaultMode: "smart", sessionMode: "auto", effective: "auto" }, busy: true });
    expect(calls[0]!.mode).toBe("auto");
    calls[0]!.answer.resolve(answer("auto"));
    await done;
    expect(seq.current).toEqual({ state: { defaultMode: "smart", sessionMode: "auto", effective: "auto" }, busy: false });
  });

  it("a pick made before the chat existed is not sent again, and a reading from before it does not hide it", () => {
    const { seq, calls } = setup();
    seq.expect("auto");
    expect(seq.current.state?.effective).toBe("auto");
    seq.loaded({ defaultMode: "smart", sessionMode: null, effective: "smart" });
    expect(seq.current.state?.effective).toBe("auto");
    seq.loaded({ defaultMode: "smart", sessionMode: null, effective: "smart" });
    expect(seq.current.state?.effective).toBe("smart");
    expect(calls).toEqual([]);
  });

  it("a later pick wins over an earlier one that answers last", async () => {
    const { seq, calls } = setup();
    const first = seq.pick("auto");
    const second = seq.pick("manual");
    calls[1]!.answer.resolve(answer("manual"));
    await second;
    calls[0]!.answer.resolve(answer("auto"));
    await first;
    expect(seq.current.state?.effective).toBe("manual");
    expect(seq.current.busy).toBe(false);
  });

  it("an earlier pick failing late does not undo a later one", async () => {
    const { seq, calls, errors } = setup();
    const first = seq.pick("auto");
    const second = seq.pick("manual");
    calls[1]!.answer.resolve(answer("manual"));
    await second;
    calls[0]!.answer.reject(new Error("late"));
    await first;
    expect(seq.current.state?.effective).toBe("manual");
    expect(errors).toEqual([]);
  });

  it("a failed pick restores the last confirmed state and reports the error", async () => {
    const { seq, calls, errors } = setup();
    const done = seq.pick("auto");
    calls[0]!.answer.reject(new Error("nope"));
    await done;
    expect(seq.current).toEqual({ state: smart, busy: false });
    expect(errors).toHaveLength(1);
  });

  it("reads the service's answer", () => {
    expect(parseModeState({ defaultMode: "auto", sessionMode: "manual" })).toEqual({ defaultMode: "auto", sessionMode: "manual", effective: "manual" });
    expect(parseModeState({ defaultMode: "bogus" })).toBeNull();
  });
});
