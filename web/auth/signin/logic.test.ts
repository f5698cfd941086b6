import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { cleanProviderError, codeDigits, draftText, formatWait, isValidEmail, mapSubmitError, parseDraft, restoreDraft, withNotice } from "./logic";

describe("sign-in rules", () => {
  it.each([
    ["ada@example.com", true],
    ["  ada@example.com  ", true],
    ["ada@mail.example.co", true],
    ["ada@xn--bcher-kva.xn--p1ai", true],
    ["ada@example.c", false],
    ["ada@example", false],
    ["ada@@example.com", false],
    ["a da@example.com", false],
    ["@example.com", false],
    ["ada@example..com", false],
    ["ada@example.c0m", false],
    [`${"a".repeat(250)}@example.com`, false],
  ])("e-mail %j valid: %s", (email, ok) => expect(isValidEmail(email)).toBe(ok));

  it("keeps only digits of a typed code, at most six", () => {
    expect(codeDigits("12 ab-34x5678")).toBe("123456");
  });

  it.each([
    [75_000, "1:15"],
    [74_001, "1:15"],
    [9_000, "0:09"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
    [0, "0:00"],
  ])("a wait of %i ms reads %s", (ms, text) => expect(formatWait(ms)).toBe(text));

  it("adds a notice before the fragment, only to paths", () => {
    expect(withNotice("/app", "Hi there")).toBe("/app?notice=Hi%20there");
    expect(withNotice("/app/tasks?x=1#top", "a&b")).toBe("/app/tasks?x=1&notice=a%26b#top");
    expect(withNotice("https://x.test/app", "n")).toBe("https://x.test/app");
    expect(withNotice("/app", null)).toBe("/app");
  });

  it("cleans a provider's error: no web or e-mail addresses, single spaces, 160 characters", () => {
    expect(cleanProviderError("  Access  denied for ada@example.com,\n see https://idp.example/help?x=1 or www.idp.example now ")).toBe("Access denied for , see or now");
    expect([...cleanProviderError("é".repeat(400))]).toHaveLength(160);
  });
});

describe("the draft", () => {
  const now = 10_000_000;
  const draft = (more: object) => parseDraft(JSON.stringify({ mode: "signin", method: "code", email: "Ada@Example.com", name: "", sentTo: "ada@example.com", sentAt: now - 60_000, ...more }));

  it("is stored without single sign-on and read back only when well formed", () => {
    expect(JSON.parse(draftText({ mode: "signin", method: "sso", email: "a", name: "", sentTo: null, sentAt: null }))).toMatchObject({ method: "password", sentAt: 0 });
    expect(parseDraft('{"email":"a","name":1,"sentAt":0}')).toBeNull();
    expect(parseDraft("not json")).toBeNull();
  });

  it.each([
    ["a code sent a minute ago comes back", {}, "signin", true, { method: "code", sent: { to: "ada@example.com", at: now - 60_000 } }],
    ["a code older than 10 minutes leaves the code method without the code field", { sentAt: now - 600_001 }, "signin", true, { method: "code", sent: null }],
    ["a reset within 10 minutes comes back with its code field", { method: "reset" }, "signin", true, { method: "reset", sent: { to: "ada@example.com", at: now - 60_000 } }],
    ["a reset after 10 minutes is the plain form", { method: "reset", sentAt: now - 700_000 }, "signin", true, { method: "password", sent: null }],
    ["a code for another address is not shown", { sentTo: "bob@example.com" }, "signin", true, { method: "code", sent: null }],
    ["another mode keeps the fields only", {}, "signup", true, { method: "password", sent: null, email: "Ada@Example.com" }],
    ["codes switched off fall back to the password", {}, "signin", false, { method: "password", sent: null }],
    ["a reset with codes switched off is the plain form", { method: "reset" }, "signin", false, { method: "password", sent: null }],
  ] as const)("%s", (_what, more, mode, codes, expected) => {
    expect(restoreDraft(draft(more), mode, now, codes)).toMatchObject(expected);
  });
});

describe("submit errors", () => {
  const api = (status: number, code: string, message = "x", details?: Record<string, unknown>, retryAfterMs?: number) =>
    new AmbrelApiError({ status, code, message, details, retryAfterMs });
  const signin = { mode: "signin", method: "password", codeShown: false } as const;
  const signup = { mode: "signup", method: "password", codeShown: false } as const;
  const code = { mode: "signin", method: "code", codeShown: true } as const;
  const fields = (...paths: string[]) => ({ fields: paths.map((path) => ({ path })) });

  it.each([
    ["sso_required switches to single sign-on", api(403, "sso_required"), signin, { kind: "sso" }],
    ["the first named field decides", api(400, "invalid", "x", fields("device", "name", "email")), signup, { key: "emailInvalid", field: "email" }],
    ["a password field on sign-up is too short", api(400, "invalid", "x", fields("password")), signup, { key: "passwordShort", field: "password" }],
    ["a password field on sign-in is wrong", api(400, "invalid", "x", fields("password")), signin, { key: "wrongPassword", field: "password" }],
    ["a field named only in the message", api(400, "invalid", "name: too long"), signup, { key: "nameInvalid", field: "name" }],
    ["another field asks to check", api(400, "invalid", "x", fields("device.publicKey")), signin, { key: "checkFields" }],
    ["a wrong password offers the reset", api(401, "unauthorized", "Wrong email or password"), signin, { key: "wrongPassword", field: "password", offerReset: true }],
    ["a wrong code", api(401, "unauthorized", "Wrong code"), code, { key: "codeWrong", field: "code" }],
    ["an expired code", api(401, "unauthorized", "Code expired"), code, { key: "codeExpired" }],
    ["too many tries", api(401, "unauthorized", "Too many attempts"), code, { key: "codeAttempts" }],
    ["a taken address on sign-up", api(409, "conflict"), signup, { key: "emailTaken", signInInstead: true }],
    ["rate limited without a time", api(429, "rate_limited"), signin, { key: "tooMany" }],
    ["429 with retryAfterSec waits", api(429, "rate_limited", "x", { retryAfterSec: 75 }), signin, { kind: "wait", ms: 75_000 }],
    ["429 with only Retry-After waits", api(429, "http_429", "x", undefined, 5_000), code, { kind: "wait", ms: 5_000 }],
    ["anything else is the service's text", api(500, "internal", "Internal error"), signin, { kind: "message", text: "Internal error" }],
    ["an old application is told to update", api(426, "client_update_required", "x"), signin, { updateRequired: true }],
  ] as const)("%s", (_what, err, ctx, expected) => {
    expect(mapSubmitError(err, ctx)).toMatchObject(expected);
  });
});
