import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AgentsController, SIGN_IN_LIMIT_MS, TEXT } from "./agentsController";
import { agentFrom, agentsClient, agentStatus, formatCompact, formatUsdShort, setAgentAllowed, usageTone, type AgentsService } from "./agentsModel";

const agent = (fields: Record<string, unknown>) => agentFrom({ id: "codex", installed: true, enabled: true, connect: ["cli_login", "api_key"], ...fields })!;

describe("agentStatus", () => {
  it.each([
    ["a running test", {}, true, "checking"],
    ["not installed", { installed: false }, false, "missing"],
    ["the product's own agent needs no install", { id: "ambrel", installed: false, connect: ["none"] }, false, "unverified"],
    ["switched off", { enabled: false }, false, "off"],
    ["not signed in, no key", {}, false, "needs_login"],
    ["only connect way none is unverified, not needs_login", { connect: ["none"] }, false, "unverified"],
    ["a key instead of a sign-in", { keySet: true }, false, "unverified"],
    ["last check ok", { loggedIn: true, check: { state: "ok" } }, false, "working"],
    ["last check failed", { loggedIn: true, check: { state: "failed" } }, false, "failed"],
  ])("%s", (_, fields, checking, status) => expect(agentStatus(agent(fields), checking)).toBe(status));
});

describe("formats and tones", () => {
  it.each([
    [950, "950"],
    [1_000, "1k"],
    [1_540, "1.5k"],
    [9_960, "10k"],
    [15_400, "15k"],
    [999_950, "1M"],
    [2_345_678, "2.3M"],
    [1_200_000_000, "1.2B"],
  ])("formatCompact(%d) = %s", (n, text) => expect(formatCompact(n)).toBe(text));

  it.each([
    [0, "$0.00"],
    [0.004, "<$0.01"],
    [0.01, "$0.01"],
    [12.345, "$12.35"],
    [99.99, "$99.99"],
    [100.4, "$100"],
    [1234.5, "$1,235"],
  ])("formatUsdShort(%d) = %s", (n, text) => expect(formatUsdShort(n)).toBe(text));

  it.each([
    [0.5, "ok", "ok"],
    [0.7, "ok", "warn"],
    [0.9, "ok", "warn"],
    [0.91, "ok", "danger"],
    [0.1, "warning", "warn"],
    [0.1, "limited", "danger"],
    [null, "ok", "ok"],
  ] as const)("usageTone(%s, %s) = %s", (f, status, tone) => expect(usageTone(f, status)).toBe(tone));
});

describe("setAgentAllowed", () => {
  const policy = { defaultAgent: "codex", defaultModel: null, allow: null };
  it("switching the default off removes it and falls back to the product's own agent", () => {
    const off = setAgentAllowed(policy, "codex", false);
    expect(off.allow).not.toContain("codex");
    expect(off.defaultAgent).toBe("ambrel");
    expect(setAgentAllowed(off, "codex", true)).toEqual({ ...policy, defaultAgent: "ambrel" });
  });
});

function service(overrides: Partial<AgentsService> = {}): AgentsService {
  return {
    agents: vi.fn(async () => ({ agents: [{ id: "codex", installed: false, enabled: true, loggedIn: false, connect: ["cli_login"] }] })),
    usage: vi.fn(async () => ({ usage: [] })),
    connect: vi.fn(async () => ({ started: true, method: "browser", url: "https://sign-in.example/x" })),
    setKey: vi.fn(async () => ({})),
    clearKey: vi.fn(async () => ({})),
    check: vi.fn(async () => ({ ok: true })),
    setEnabled: vi.fn(async () => ({})),
    ...overrides,
  };
}

describe("the agents client", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("takes the helper's findings, but a detect slower than 8 s counts as absent", async () => {
    const bridge = { op: vi.fn(async () => ({ agents: { codex: { installed: true, loggedIn: true, version: "0.2" } } })) };
    expect((await agentsClient(service(), null, bridge).list())[0]).toMatchObject({ installed: true, loggedIn: true, version: "0.2" });

    bridge.op.mockImplementation(() => new Promise(() => {}));
    const listed = agentsClient(service(), null, bridge).list();
    await vi.advanceTimersByTimeAsync(7_999);
    let done = false;
    void listed.then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await listed)[0]).toMatchObject({ installed: false, loggedIn: false });
  });

  it("connects through the service when the helper does not know coder.connect", async () => {
    const s = service();
    const unknown = Object.assign(new Error("Unknown operation: coder.connect"), { code: "unknown_op" });
    const bridge = { op: vi.fn(async () => Promise.reject(unknown)) };
    expect(await agentsClient(s, null, bridge).connect("codex")).toMatchObject({ started: true, url: "https://sign-in.example/x" });
    expect(s.connect).toHaveBeenCalledWith("codex");

    bridge.op.mockRejectedValueOnce(new Error("The helper failed."));
    await expect(agentsClient(s, null, bridge).connect("codex")).rejects.toThrow("The helper failed.");
  });

  it("keeps keys on the host when it has a keyring, and its test result over the service's", async () => {
    const s = service({ agents: async () => ({ agents: [{ id: "codex", installed: true, keySet: false, check: { state: "ok" } }] }) });
    const keys = { list: vi.fn(async () => ({ codex: { set: true } })), set: vi.fn(async () => {}), clear: vi.fn(async () => {}), check: vi.fn(async () => ({ ok: false, message: "401" })) };
    const c = agentsClient(s, keys, null);
    await c.setKey("codex", "sk-1");
    await c.check("codex");
    expect(keys.set).toHaveBeenCalledWith("codex", "sk-1");
    expect(s.setKey).not.toHaveBeenCalled();
    expect((await c.list())[0]).toMatchObject({ keySet: true, check: { state: "failed", message: "401" } });
  });
});

describe("the agents controller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a sign-in polls every 3 s and gives up after 180 s", async () => {
    const s = service();
    const c = new AgentsController(agentsClient(s, null, null));
    await c.connect("codex");
    expect(c.get().signIn.codex).toMatchObject({ phase: "waiting", url: "https://sign-in.example/x" });
    await vi.advanceTimersByTimeAsync(SIGN_IN_LIMIT_MS - 3_000);
    expect(c.get().signIn.codex).toBeDefined();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(c.get().signIn.codex).toBeUndefined();
    expect(c.get().errors.codex).toBe(TEXT.notFinished("Codex"));
    expect(vi.mocked(s.agents).mock.calls.length).toBe(60);
  });

  it("a sign-in that finishes is tested at once; an unsafe sign-in link is never offered", async () => {
    let signedIn = false;
    const s = service({
      agents: async () => ({ agents: [{ id: "codex", installed: true, loggedIn: signedIn, connect: ["cli_login"] }] }),
      connect: async () => ({ started: true, method: "browser", url: "javascript:alert(1)" }),
    });
    const c = new AgentsController(agentsClient(s, null, null));
    await c.connect("codex");
    expect(c.get().signIn.codex?.url).toBeNull();
    signedIn = true;
    await vi.advanceTimersByTimeAsync(3_000);
    expect(s.check).toHaveBeenCalledWith("codex");
    expect(c.get().list?.[0]?.check?.state).toBe("ok");
  });

  it("a refused sign-in says how to sign in by hand, with the reason", async () => {
    const c = new AgentsController(agentsClient(service({ connect: async () => ({ started: false, error: "No browser." }) }), null, null));
    await c.connect("codex");
    expect(c.get().errors.codex).toBe(`${TEXT.startFailed("Codex")} No browser.`);
  });

  it("a key that fails its test is removed again", async () => {
    const s = service({ check: async () => ({ ok: false }) });
    const c = new AgentsController(agentsClient(s, null, null));
    expect(await c.saveKey("codex", "sk-bad")).toBe(false);
    expect(s.setKey).toHaveBeenCalledWith("codex", "sk-bad");
    expect(s.clearKey).toHaveBeenCalledWith("codex");
    expect(c.get().errors.codex).toBe(TEXT.badKey);
  });

  it("a switch that the service refuses flips back", async () => {
    const c = new AgentsController(agentsClient(service({ setEnabled: async () => Promise.reject(new Error("Not now.")) }), null, null));
    await c.reload();
    await c.toggle("codex");
    expect(c.get().list?.[0]?.enabled).toBe(true);
    expect(c.get().errors.codex).toBe("Not now.");
  });
});
