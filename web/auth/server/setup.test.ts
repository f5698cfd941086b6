// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { forgetSetupToken, installSetupLinkCapture, readSetupFragment, setupCodeOf, setupFailure, setupToken, SETUP_LINK_EVENT } from "./setup";

afterEach(() => {
  forgetSetupToken();
  history.replaceState(null, "", "/");
});

describe("setup links", () => {
  it.each([
    ["#setup=abc", { token: "abc", rest: "" }],
    ["#x=1&setup=a%20b&y=2", { token: "a b", rest: "x=1&y=2" }],
    ["#setup=%E0%A4%A", { token: "%E0%A4%A", rest: "" }],
    ["#notsetup=abc", null],
    ["#x=1", null],
  ])("reads %j", (hash, want) => {
    expect(readSetupFragment(hash)).toEqual(want);
  });

  it("reduces a pasted link to its code", () => {
    expect(setupCodeOf(" https://srv.example/signin#setup=tok-1 ")).toBe("tok-1");
    expect(setupCodeOf("tok-2")).toBe("tok-2");
  });

  it("takes the code out of the address at load and on a fragment change, keeping other entries", () => {
    history.replaceState(null, "", "/signin?next=%2Fapp#a=1&setup=first");
    const stop = installSetupLinkCapture(window);
    expect(setupToken()).toBe("first");
    expect(location.pathname + location.search + location.hash).toBe("/signin?next=%2Fapp#a=1");

    const seen = vi.fn();
    window.addEventListener(SETUP_LINK_EVENT, seen);
    location.hash = "setup=" + "x".repeat(501);
    window.dispatchEvent(new HashChangeEvent("hashchange"));
    expect(seen).toHaveBeenCalledTimes(1);
    expect(setupToken()).toBe("first");
    expect(location.hash).toBe("");
    window.removeEventListener(SETUP_LINK_EVENT, seen);
    stop();
  });
});

describe("setupFailure", () => {
  const api = (status: number, code: string, details?: Record<string, unknown>) => new AmbrelApiError({ status, code, message: code, details });
  it.each([
    [api(409, "setup_complete"), { kind: "complete" }],
    [api(403, "bad_setup_token"), { kind: "badToken" }],
    [api(400, "invalid", { fields: [{ path: "password" }] }), { kind: "field", field: "password", key: "passwordShort" }],
    [api(400, "invalid", { fields: [{ path: "name" }, { path: "email" }] }), { kind: "field", field: "email", key: "emailInvalid" }],
    [api(400, "invalid", { fields: [{ path: "registrationMode" }] }), { kind: "sentence" }],
    [api(500, "http_500"), { kind: "sentence" }],
    [new TypeError("offline"), { kind: "sentence" }],
  ])("maps %o", (err, want) => {
    expect(setupFailure(err)).toEqual(want);
  });
});
