// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { LocaleProvider } from "../../core/i18n/provider";
import { AUTO_ALLOW_ACTIONS, type AutoAllow } from "../../core/schemas/autoAllow";
import settingsMessages from "../../locales/en/app/settings.json";
import kit from "../../locales/en/app/kit.json";
import { testDom } from "../../test/dom";
import { AppContext, type AppContextValue } from "../../core/session/context";
import { useAutoAllowGate, type AutoAllowGate } from "./gate";
import { codeDigits, saveAutoAllow } from "./logic";
import { providerUrl, useGoogleReauth, type GoogleReauth } from "./google";
import type { AmbrelClient } from "../../core/client/client";
import { setHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";

const dom = testDom();
const nothingAllowed: AutoAllow = { all: false, actions: Object.fromEntries(AUTO_ALLOW_ACTIONS.map((a) => [a, false])) as AutoAllow["actions"], v: 2 };
const reauth = (methods?: unknown) => new AmbrelApiError({ status: 403, code: "reauth_required", message: "Confirm it's you first.", details: methods === undefined ? {} : { methods } });

function setUp(request: (path: string, init: { json?: Record<string, unknown> }) => Promise<unknown>, autoAllow: AutoAllow = nothingAllowed) {
  const gate: { current: AutoAllowGate | null } = { current: null };
  const app = {
    settings: { autoAllow },
    setSettings: vi.fn(),
    instance: { status: "running" },
    client: { request: vi.fn((_o: string, path: string, init: { json?: Record<string, unknown> }) => request(path, init)), refreshInstanceSettings: vi.fn(async () => ({})), sendReauthCode: vi.fn(async () => ({})) },
  } as unknown as AppContextValue;
  function Harness() {
    gate.current = useAutoAllowGate();
    return gate.current.dialog;
  }
  dom.render(
    <LocaleProvider locale="en" messages={{ app: { settings: settingsMessages, kit } }}>
      <AppContext.Provider value={app}>
        <Harness />
      </AppContext.Provider>
    </LocaleProvider>,
  );
  return { gate, app };
}

const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
const type = (id: string, value: string) =>
  act(() => {
    const input = document.getElementById(id) as HTMLInputElement;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
const press = (text: string) => act(async () => button(text)!.click());

describe("Allow in Auto from now on", () => {
  it("asks the user to confirm it's them, then saves the widened settings with the proof and answers true", async () => {
    const bodies: Record<string, unknown>[] = [];
    const { gate, app } = setUp(async (_path, { json }) => {
      bodies.push(json!);
      if (!("password" in json!)) throw reauth(["password", "unknown_method"]);
      if (json!.password !== "correct horse battery") throw reauth(["password"]);
      return { autoAllow: json!.autoAllow, timeZone: "UTC" };
    });
    let answer: boolean | undefined;
    await act(async () => void gate.current!.allow("install").then((a) => (answer = a)));
    expect(document.body.textContent).toContain("Confirm it's you");
    expect(button("Confirm with a passkey")).toBeUndefined();

    type("identity-password", "wrong");
    await press("Confirm with password");
    expect(document.body.textContent).toContain("That didn't confirm it's you. Try again.");
    expect(answer).toBeUndefined();

    type("identity-password", "correct horse battery");
    await press("Confirm with password");
    expect(answer).toBe(true);
    expect(bodies.at(-1)).toMatchObject({ password: "correct horse battery", autoAllow: { actions: { install: true, payments: false } } });
    expect(app.setSettings).toHaveBeenCalledWith(expect.objectContaining({ timeZone: "UTC" }));
    expect(app.client.refreshInstanceSettings).toHaveBeenCalled();
  });

  it("never turns payments on: answers false without asking anything", async () => {
    const request = vi.fn();
    const { gate } = setUp(request);
    await expect(gate.current!.allow("payments")).resolves.toBe(false);
    expect(request).not.toHaveBeenCalled();
  });

  it("answers true at once for an action already allowed, alone or through Allow everything", async () => {
    const request = vi.fn();
    const { gate } = setUp(request, { ...nothingAllowed, all: true });
    await expect(gate.current!.allow("uploads")).resolves.toBe(true);
    expect(request).not.toHaveBeenCalled();
  });

  it("a second request while one waits answers the first false; Cancel answers the second false", async () => {
    const { gate } = setUp(async () => Promise.reject(reauth()));
    const answers: boolean[] = [];
    await act(async () => void gate.current!.allow("install").then((a) => answers.push(a)));
    await act(async () => void gate.current!.allow("uploads").then((a) => answers.push(a)));
    expect(answers).toEqual([false]);
    // Without a usable list: passkey (where supported), password and an e-mailed code, not Google.
    expect([button("Confirm with password"), button("Email me a code")].every(Boolean)).toBe(true);
    expect(button("Confirm with Google")).toBeUndefined();
    await press("Cancel");
    expect(answers).toEqual([false, false]);
  });

  it("hands any other failure to the caller", async () => {
    const { gate } = setUp(async () => Promise.reject(new AmbrelApiError({ status: 500, code: "server", message: "Down" })));
    await expect(gate.current!.allow("install")).rejects.toMatchObject({ message: "Down" });
  });
});

describe("saving automatic approvals", () => {
  it("counts a confirmation request on narrowing as a plain failure", async () => {
    const patcher = { patch: async () => Promise.reject(reauth(["password"])) };
    const wide = { ...nothingAllowed, actions: { ...nothingAllowed.actions, install: true } };
    await expect(saveAutoAllow(patcher, wide, nothingAllowed)).resolves.toMatchObject({ ok: false, error: expect.anything() });
    await expect(saveAutoAllow(patcher, nothingAllowed, wide)).resolves.toEqual({ ok: false, confirm: true, methods: ["password"] });
  });

  it("keeps the six digits of a code typed with letters, spaces or dashes", () => {
    expect([codeDigits("12-34 56"), codeDigits("a1b2c3d4e5f6g7"), codeDigits("12 34")]).toEqual(["123456", "123456", "1234"]);
  });
});

describe("the identity provider's address", () => {
  it.each([
    ["https://accounts.example/confirm?x=1", "https://accounts.example/confirm?x=1"],
    ["http://accounts.example/confirm", null],
    ["javascript:alert(1)", null],
    ["mailto:someone@example.com", null],
    ["not a link", null],
    [42, null],
  ])("%s opens as %s", (url, opened) => {
    expect(providerUrl(url)).toBe(opened);
  });
});

describe("waiting for Google", () => {
  it("a cancel while the provider's address is on its way ends the attempt: nothing polls or saves afterwards", async () => {
    vi.useFakeTimers();
    try {
      let answerStart: (v: unknown) => void = () => {};
      const client = {
        startGoogleReauth: vi.fn(() => new Promise((r) => (answerStart = r))),
        reauthRecent: vi.fn(async () => true),
      } as unknown as AmbrelClient;
      const onRecent = vi.fn();
      const reauth: { current: GoogleReauth | null } = { current: null };
      function Harness() {
        reauth.current = useGoogleReauth(client, onRecent, () => {});
        return null;
      }
      setHost({ kind: "desktop", openExternal: vi.fn(async () => {}) } as unknown as Host);
      dom.render(<Harness />);
      let started: Promise<void> = Promise.resolve();
      act(() => {
        started = reauth.current!.start();
      });
      act(() => reauth.current!.stop());
      await act(async () => {
        answerStart({ url: "https://accounts.example/confirm" });
        await started;
        await vi.advanceTimersByTimeAsync(10_000);
      });
      expect(reauth.current!.waiting).toBe(false);
      expect(client.reauthRecent).not.toHaveBeenCalled();
      expect(onRecent).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
