import { describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { finishSignIn, parseChosenRole } from "./finish";

/** A client whose requests the test answers by path; it records what was sent. */
function fakeClient(profile: unknown, failPatch = false) {
  const sent: string[] = [];
  const client = {
    lastNotice: null as string | null,
    request: vi.fn(async (_origin: string, path: string, options: { method?: string; json?: unknown } = {}) => {
      sent.push(`${options.method ?? "GET"} ${path}${options.json ? " " + JSON.stringify(options.json) : ""}`);
      if (options.method === "PATCH" && failPatch) throw new Error("offline");
      return options.method === "PATCH" ? options.json : profile;
    }),
  };
  return { client: client as unknown as AmbrelClient, sent };
}

describe("finishing a sign-in with a learning role", () => {
  it.each([
    ["sign-up sets the role", { mode: "signup", role: "teacher" }, { role: "student" }, ['PATCH /v1/edu/profile {"role":"teacher"}']],
    ["sign-in fills a profile without a role", { mode: "signin", role: "student" }, { role: null }, ["GET /v1/edu/profile", 'PATCH /v1/edu/profile {"role":"student"}']],
    ["sign-in keeps a role already set", { mode: "signin", role: "student" }, { role: "teacher" }, ["GET /v1/edu/profile"]],
    ["no role, no request", null, { role: null }, []],
  ] as const)("%s", async (_name, chosen, profile, expected) => {
    const { client, sent } = fakeClient(profile);
    const router = { replace: vi.fn(), push: vi.fn() };
    await finishSignIn(client, router as never, "/app/learn", { notice: "welcome" } as never, chosen);
    expect(sent).toEqual(expected);
    expect(router.replace).toHaveBeenCalledWith("/app/learn?notice=welcome");
  });

  it("a failed profile update still lands at the destination", async () => {
    const { client } = fakeClient({ role: null }, true);
    const router = { replace: vi.fn(), push: vi.fn() };
    await finishSignIn(client, router as never, null, null, { mode: "signup", role: "student" });
    expect(router.replace).toHaveBeenCalledWith("/app");
  });

  it.each([
    ["signup:student", { mode: "signup", role: "student" }],
    ["signin:teacher", { mode: "signin", role: "teacher" }],
    ["signup:guardian", null],
    ["other:student", null],
    ["signup:student:x", null],
    [null, null],
  ])("kept role %j → %j", (text, chosen) => expect(parseChosenRole(text)).toEqual(chosen));
});
