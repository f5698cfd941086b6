// How failed answers become AmbrelApiError, and errors become sentences.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { createTranslator } from "../i18n/translator";
import type { AmbrelClient } from "./client";
import { AmbrelApiError, errorMessage, invalidFields, setClientTranslator } from "./errors";
import { Keyring, pageClient, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
let client: AmbrelClient;

beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring().store() });
});
afterAll(async () => {
  client.dispose();
  await svc.close();
});
afterEach(() => setClientTranslator(null));

const failure = (p: Promise<unknown>) => p.then(() => expect.unreachable("the request succeeded"), (e: unknown) => e as AmbrelApiError);

describe("an answer that is not OK", () => {
  const inThirtySeconds = () => new Date(Math.floor(Date.now() / 1000) * 1000 + 30_000).toUTCString();

  it.each([
    {
      name: "a service error with details",
      answer: { status: 409, body: { error: { code: "run_active", message: "A run is active", details: { runId: "r1" } } } },
      want: { status: 409, code: "run_active", message: "A run is active", details: { runId: "r1" } },
    },
    { name: "an error that is a text", answer: { status: 400, body: { error: "nope" } }, want: { code: "http_400", message: "nope" } },
    { name: "a top-level message", answer: { status: 500, body: { message: "top" } }, want: { code: "http_500", message: "top" } },
    { name: "a non-JSON body", answer: { status: 502, body: "<html>gateway</html>" }, want: { code: "http_502", message: "Bad Gateway" } },
    { name: "an empty body", answer: { status: 503, body: "" }, want: { code: "http_503", message: "Service Unavailable", body: undefined } },
    { name: "Retry-After in seconds", answer: { status: 429, code: "rate_limited", headers: { "retry-after": "7" } }, want: { retryAfterMs: 7_000 } },
    { name: "a negative Retry-After", answer: { status: 429, headers: { "retry-after": "-3" } }, want: { retryAfterMs: 0 } },
    { name: "a Retry-After that is no delay", answer: { status: 429, headers: { "retry-after": "soon" } }, want: { retryAfterMs: undefined } },
  ])("$name", async ({ answer, want }) => {
    svc.control.force({ path: "/v1/probe", ...answer });
    const err = await failure(client.request("api", "/v1/probe", { auth: false }));
    expect(err).toBeInstanceOf(AmbrelApiError);
    expect(err).toMatchObject(want);
    if (typeof answer.body === "object") expect(err.body).toEqual(answer.body);
  });

  it("reads an HTTP-date Retry-After as the time until then", async () => {
    svc.control.force({ path: "/v1/probe", status: 503, headers: { "retry-after": inThirtySeconds() } });
    const err = await failure(client.request("api", "/v1/probe", { auth: false }));
    expect(err.retryAfterMs).toBeGreaterThan(28_000);
    expect(err.retryAfterMs).toBeLessThanOrEqual(30_000);
  });
});

describe("errors as sentences", () => {
  it("come from the service's own refusals", async () => {
    const device = await client.deviceInfo();
    const wrong = await failure(
      client.request("api", "/v1/auth/login", { method: "POST", auth: false, json: { email: "ada@example.com", password: "nope", device } }),
    );
    expect(errorMessage(wrong)).toBe("Wrong email or password");

    const invalid = await failure(
      client.request("api", "/v1/auth/signup", { method: "POST", auth: false, json: { email: "new@example.com", password: "short", device } }),
    );
    expect(invalidFields(invalid)).toEqual(["password"]);
    expect(errorMessage(invalid)).toBe("Check what you entered and try again.");
  });

  it("say the service cannot be reached when the network fails", async () => {
    const gone = await startLocalService();
    const offline = pageClient(gone, { store: new Keyring().store() });
    await gone.close();
    const err = await offline.request("api", "/v1/config", { auth: false }).catch((e: unknown) => e);
    expect(err).not.toBeInstanceOf(AmbrelApiError);
    expect(errorMessage(err)).toBe("Can't reach Quarn right now. Check your connection and try again.");
  });

  const api = (init: Partial<ConstructorParameters<typeof AmbrelApiError>[0]>) =>
    new AmbrelApiError({ status: 400, code: "x", message: "Service text", ...init });

  it.each([
    [api({ status: 426 }), "Please update Quarn AI to sign in. Refresh this page to get the latest version."],
    [api({ code: "client_update_required" }), "Please update Quarn AI to sign in. Refresh this page to get the latest version."],
    [new Error("Please update Quarn AI to keep going"), "Please update Quarn AI to sign in. Refresh this page to get the latest version."],
    [
      api({ code: "not_verified", details: { reason: "dns_txt_missing" } }),
      "We couldn't find the record yet. DNS changes can take up to an hour. Check again in a few minutes.",
    ],
    [api({ code: "not_verified", details: { reason: "other" } }), "Service text"],
    [api({ code: "invalid", details: { fields: [{ path: "email" }] } }), "Check what you entered and try again."],
    [api({ code: "invalid", details: { fields: [] } }), "Service text"],
    [new TypeError("Failed to fetch"), "Can't reach Quarn right now. Check your connection and try again."],
    [new TypeError("NetworkError when attempting to fetch resource."), "Can't reach Quarn right now. Check your connection and try again."],
    [new TypeError("Load failed"), "Can't reach Quarn right now. Check your connection and try again."],
    [new TypeError("error sending request for url (https://x/v1/me)"), "Can't reach Quarn right now. Check your connection and try again."],
    [{ message: "Plain object" }, "Plain object"],
    [new Error(""), "Something went wrong."],
    ["a text", "Something went wrong."],
    [null, "Something went wrong."],
  ])("%o → %s", (error, sentence) => {
    expect(errorMessage(error)).toBe(sentence);
  });

  it("use the application's translation once it is installed", () => {
    setClientTranslator(createTranslator("fr", { app: { lib: { errors: { generic: "Un problème est survenu." } } } }, "app.lib"));
    expect(errorMessage(null)).toBe("Un problème est survenu.");
    // Keys the catalogue lacks keep their English text.
    expect(errorMessage(new TypeError("Failed to fetch"))).toBe("Can't reach Quarn right now. Check your connection and try again.");
  });
});

describe("invalidFields", () => {
  const invalid = (message: string, details?: Record<string, unknown>) =>
    new AmbrelApiError({ status: 400, code: "invalid", message, details });

  it.each([
    [invalid("x", { fields: [{ path: "email" }, { path: "name" }, { path: "email" }, { path: "" }, {}] }), ["email", "name"]],
    [invalid("email: enter an address; profile.name: too long"), ["email", "profile.name"]],
    [invalid("Something: else; 9bad: no"), ["Something"]],
    [new AmbrelApiError({ status: 409, code: "conflict", message: "email: taken" }), []],
    [new Error("email: x"), []],
  ])("%#", (error, fields) => {
    expect(invalidFields(error)).toEqual(fields);
  });
});
