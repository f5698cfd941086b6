import { describe, expect, it, vi } from "vitest";
import { completeLocalLogin, localLoginMode } from "./LocalLogin";

describe("the local sign-in of a coding agent", () => {
  const login = async () => ({});
  it.each([
    ["a phone", { kind: "mobile", caps: { localCli: true }, localLogin: login }, "none"],
    ["a Mac desktop", { kind: "desktop", caps: { localCli: true }, localLogin: login }, "here"],
    // Elsewhere the deep link would open this very program: no button, only the ?auto= road.
    ["a desktop without it", { kind: "desktop", caps: { localCli: false }, localLogin: login }, "none"],
    ["a browser", { kind: "web", caps: { localCli: false } }, "app"],
  ] as const)("%s offers %s", (_what, host, mode) => {
    expect(localLoginMode(host as never)).toBe(mode);
  });

  it.each([
    [{ authJson: "{}" }, { values: { "auth.json": "{}" } }],
    [{ token: "sk-ant-oat01-x" }, { token: "sk-ant-oat01-x" }],
  ])("completes %j as %j", async (got, body) => {
    const client = { completeConnection: vi.fn(async () => ({})) };
    await completeLocalLogin({ localLogin: async () => got }, client, "codex", "No login came back");
    expect(client.completeConnection).toHaveBeenCalledWith("codex", body);
  });

  it("fails when nothing came back, or passes the desktop's refusal on", async () => {
    const client = { completeConnection: vi.fn(async () => ({})) };
    await expect(completeLocalLogin({ localLogin: async () => ({}) }, client, "codex", "No login came back")).rejects.toThrow("No login came back");
    await expect(completeLocalLogin({ localLogin: () => Promise.reject(new Error("Connecting automatically works on macOS for now.")) }, client, "codex", "none")).rejects.toThrow("macOS");
    expect(client.completeConnection).not.toHaveBeenCalled();
  });
});
