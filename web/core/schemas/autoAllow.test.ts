import { describe, expect, it } from "vitest";
import {
  AUTO_ALLOW_ACTIONS,
  AUTO_ALLOW_CATALOGUE,
  AUTO_ALLOW_DEFAULT,
  AutoAllowSchema,
  isActionAutoAllowed,
  widensAutoAllow,
  withoutPaymentsAutoAllow,
} from "./autoAllow";

const none = { all: false, actions: Object.fromEntries(AUTO_ALLOW_ACTIONS.map((a) => [a, false])) as typeof AUTO_ALLOW_DEFAULT.actions };

describe("automatic approvals", () => {
  it("never allows payments, even with everything on", () => {
    const everything = { all: true, actions: { ...none.actions, payments: true } };
    expect(isActionAutoAllowed(everything, "payments")).toBe(false);
    expect(isActionAutoAllowed(everything, "install")).toBe(true);
    expect(isActionAutoAllowed({ ...none, actions: { ...none.actions, install: true } }, "install")).toBe(true);
    expect(isActionAutoAllowed(none, "install")).toBe(false);
    expect(isActionAutoAllowed(null, "install")).toBe(false);
  });

  it("has a default with all on except payments, and a catalogue entry per action", () => {
    expect(AUTO_ALLOW_DEFAULT.all).toBe(true);
    expect(AUTO_ALLOW_DEFAULT.actions.payments).toBe(false);
    expect(Object.entries(AUTO_ALLOW_DEFAULT.actions).filter(([, on]) => !on).map(([a]) => a)).toEqual(["payments"]);
    expect(AUTO_ALLOW_CATALOGUE.map((e) => e.key)).toEqual([...AUTO_ALLOW_ACTIONS]);
  });

  it("reads older records that miss a flag as asking", () => {
    const parsed = AutoAllowSchema.parse({ all: false, actions: { install: true } });
    expect(parsed.actions).toMatchObject({ install: true, uploads: false, payments: false });
  });

  it("switches payments off without touching anything else", () => {
    const on = { ...none, actions: { ...none.actions, payments: true, install: true } };
    expect(withoutPaymentsAutoAllow(on).actions).toMatchObject({ payments: false, install: true });
    expect(withoutPaymentsAutoAllow(none)).toBe(none);
  });

  it.each([
    [none, { ...none, all: true }, true],
    [none, { ...none, actions: { ...none.actions, uploads: true } }, true],
    [none, { ...none, actions: { ...none.actions, payments: true } }, true],
    [{ ...none, all: true }, { ...none, all: true, actions: { ...none.actions, uploads: true } }, false],
    [{ ...none, actions: { ...none.actions, uploads: true } }, none, false],
    [none, none, false],
  ])("widens %#", (before, after, expected) => {
    expect(widensAutoAllow(before, after)).toBe(expected);
  });
});
