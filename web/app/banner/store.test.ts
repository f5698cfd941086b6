import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DesktopHost } from "../../core/host/desktop-host";
import { fail, recordingBridge, testAppInfo, type Answer } from "../../core/host/testing";
import { AmbrelApiError } from "../../core/client/errors";
import { ACCOUNT_CHECK_MS, HelperBannerStore, REFRESH_MS, RESTART_REREAD_MS, type BannerClient } from "./store";

const INFO = testAppInfo();

const UNPAIRED = { reachable: false, paired: false, approver: "no_key", revoked: false, autoConnect: false, helper: "unpaired", link: null, deviceId: null };
const PAIRED = { ...UNPAIRED, reachable: true, paired: true, approver: "ready", helper: "running", link: { state: "connected" }, deviceId: "dev-1" };

function setup({ answers = {}, quiet = false, client: clientPatch = {} }: { answers?: Record<string, Answer>; quiet?: boolean; client?: Partial<BannerClient> } = {}) {
  const rec = recordingBridge({ computer_state: UNPAIRED, pair_status: { state: "idle" }, ...answers });
  const host = new DesktopHost({ info: INFO, bridge: rec.bridge });
  const defaults = {
    signedIn: true,
    approveNode: vi.fn(async (_code: string): Promise<unknown> => ({ name: "d", deviceId: "dev-1" })),
    devices: vi.fn(async (): Promise<unknown> => [{ id: "dev-1", revoked: false }]),
    connections: vi.fn(async (): Promise<unknown> => []),
  };
  const client = { ...defaults, ...clientPatch } as typeof defaults;
  const store = new HelperBannerStore({
    app: { nodeBundled: true, os: "linux" },
    helper: host.helper!,
    removeComputer: () => host.removeThisComputer(),
    client: async () => client,
    quiet,
  });
  const commands = (name: string) => rec.calls.filter((c) => c.command === name);
  return { rec, store, client, commands, stop: store.start() };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("following a pairing", () => {
  it("approves each code once with the signed-in account, and chat windows leave it to the main window", async () => {
    const main = setup();
    const chat = setup({ quiet: true });
    await settle();
    for (const { rec } of [main, chat]) {
      rec.emit("pairing", { state: "starting" });
      rec.emit("pairing", { state: "code", code: "ABCD-1234", expiresIn: 600, shownAt: Date.now() });
      rec.emit("pairing", { state: "code", code: "ABCD-1234", expiresIn: 600, shownAt: Date.now() });
    }
    await settle();
    expect(main.client.approveNode.mock.calls).toEqual([["ABCD-1234"]]);
    expect(main.store.get()).toMatchObject({ following: true, phase: "code", card: null });

    // A second code of the same login is approved too, once.
    main.rec.emit("pairing", { state: "code", code: "WXYZ-5678" });
    main.rec.emit("pairing", { state: "code", code: "WXYZ-5678" });
    await settle();
    expect(main.client.approveNode.mock.calls).toEqual([["ABCD-1234"], ["WXYZ-5678"]]);

    // The chat window shows the pairing running, without approving anything.
    expect(chat.client.approveNode).not.toHaveBeenCalled();
    expect(chat.store.get()).toMatchObject({ following: true, phase: "code" });
  });

  it("shows a failed approval, and cancels the pairing", async () => {
    const service = setup({ client: { approveNode: vi.fn(async () => Promise.reject(new AmbrelApiError({ status: 404, code: "invalid_code", message: "That code didn't work." }))) } });
    const signedOut = setup({ client: { signedIn: false } });
    await settle();
    for (const { rec } of [service, signedOut]) rec.emit("pairing", { state: "code", code: "ABCD-1234" });
    await settle();
    expect(service.store.get()).toMatchObject({ following: false, phase: null, error: { text: "That code didn't work." } });
    expect(signedOut.store.get()).toMatchObject({ following: false, error: { key: "approveFailed" } });
    expect(signedOut.client.approveNode).not.toHaveBeenCalled();
    for (const { commands } of [service, signedOut]) expect(commands("pair_cancel")).toHaveLength(1);
  });

  it("shows the code on the card in show-code mode, and Cancel ends the pairing", async () => {
    const { rec, store, client, commands } = setup();
    await settle();
    await store.startPairing("show");
    expect(commands("pair_start")[0]!.args).toEqual({});
    expect(store.get()).toMatchObject({ mode: "show", phase: "starting", following: true });
    rec.emit("pairing", { state: "code", code: "ABCD-1234", expiresIn: 600, shownAt: 1234 });
    expect(store.get().card).toEqual({ code: "ABCD-1234", expiresIn: 600, shownAt: 1234 });
    expect(client.approveNode).not.toHaveBeenCalled();

    store.cancel();
    expect(store.get()).toMatchObject({ card: null, following: false, phase: null });
    expect(commands("pair_cancel")).toHaveLength(1);
  });

  it.each([
    [{ reason: "expired" }, { key: "failed.expired" }, false],
    [{ reason: "denied" }, { key: "failed.denied" }, false],
    [{ reason: "already_paired" }, { key: "failed.already_paired" }, true],
    [{ reason: "login_failed", message: "The helper could not sign in." }, { text: "The helper could not sign in." }, false],
    [{}, { key: "pairFailed" }, false],
  ])("tells why a followed pairing failed: %j", async (status, error, alreadyConnected) => {
    const { rec, store, commands } = setup();
    await settle();
    rec.emit("pairing", { state: "failed", reason: "denied" });
    expect(store.get().error).toBeNull(); // not one this banner follows

    rec.emit("pairing", { state: "starting" });
    rec.emit("pairing", { state: "failed", ...status });
    expect(store.get()).toMatchObject({ error, alreadyConnected, following: false });
    if (alreadyConnected) {
      await store.startPairing("auto", true);
      expect(commands("pair_start").at(-1)!.args).toEqual({ force: true });
    }
  });

  it("after an approved pairing names the account, re-reads the state and checks the account at once", async () => {
    const { rec, store, client, commands } = setup({ answers: { computer_state: PAIRED } });
    await settle();
    const reads = commands("computer_state").length;
    const checks = client.devices.mock.calls.length;
    rec.emit("pairing", { state: "approved" });
    rec.emit("pairing", { state: "done", approvedBy: "ada@example.com" });
    expect(store.get()).toMatchObject({ approvedBy: "ada@example.com", following: false });
    await settle();
    expect(commands("computer_state")).toHaveLength(reads + 1);
    expect(client.devices.mock.calls.length).toBe(checks + 1);
  });

  it("adopts a pairing that shows a code when it starts, in show-code mode", async () => {
    const { store, client } = setup({ answers: { pair_status: { state: "code", code: "ABCD-1234", expiresIn: 300, shownAt: 99 } } });
    await settle();
    expect(store.get()).toMatchObject({ mode: "show", following: true, card: { code: "ABCD-1234", expiresIn: 300, shownAt: 99 } });
    expect(client.approveNode).not.toHaveBeenCalled();
  });

  it("adopts the running pairing when starting one fails, and shows other failures unless cancelled", async () => {
    let status: unknown = { state: "idle" };
    const { store, client } = setup({ answers: { pair_start: fail("A pairing is already running."), pair_status: () => status } });
    await settle();
    store.stop();
    status = { state: "code", code: "ABCD-1234" };
    await store.startPairing("auto");
    await settle();
    expect(client.approveNode.mock.calls).toEqual([["ABCD-1234"]]);

    status = { state: "idle" };
    store.cancel();
    await store.startPairing("auto");
    expect(store.get()).toMatchObject({ following: false, error: { text: "A pairing is already running." } });
  });
});

describe("the refresh loop", () => {
  it("reads the state every 5 s, checks the account at most every minute, and at once after a node-status", async () => {
    const { rec, client, commands } = setup({ answers: { computer_state: PAIRED } });
    await settle();
    expect(commands("computer_state")).toHaveLength(1);
    expect(client.devices).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(REFRESH_MS * 3);
    expect(commands("computer_state")).toHaveLength(4);
    expect(client.devices).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(ACCOUNT_CHECK_MS - REFRESH_MS * 3);
    expect(client.devices).toHaveBeenCalledTimes(2);

    rec.emit("node-status", { helper: "running" });
    await settle();
    expect(commands("computer_state")).toHaveLength(14);
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    expect(client.devices).toHaveBeenCalledTimes(3);
  });

  it("asks the service's connections while the computer has no device id", async () => {
    const { store, client } = setup({ client: { connections: vi.fn(async () => [{ id: "computers", state: "connected" }]) } });
    await settle();
    expect(client.connections).toHaveBeenCalledTimes(1);
    expect(store.get().listed).toBe(true);
  });

  it("does nothing but note the sign-in while signed out, and keeps the last state when a read fails", async () => {
    let answer: Answer = PAIRED;
    const { store, client, commands } = setup({
      answers: { computer_state: () => (typeof answer === "function" ? answer({}) : answer) },
      client: { signedIn: false },
    });
    await settle();
    expect(store.get().signedIn).toBe(false);
    expect(commands("computer_state")).toHaveLength(0);
    client.signedIn = true;
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    expect(store.get()).toMatchObject({ signedIn: true, reads: 1, computer: { helper: "running" } });
    answer = fail("The helper did not answer.");
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    expect(store.get()).toMatchObject({ reads: 1, computer: { helper: "running" } });
  });

  it("connects by itself once per banner, even when that fails", async () => {
    const auto = { ...UNPAIRED, autoConnect: true };
    const { store, commands } = setup({
      answers: { computer_state: auto, pair_start: fail("The helper is not installed.") },
      client: { connections: vi.fn(async () => []) },
    });
    await settle();
    expect(commands("pair_start")).toHaveLength(1);
    expect(store.get().error).toEqual({ text: "The helper is not installed." });
    await vi.advanceTimersByTimeAsync(REFRESH_MS * 4);
    expect(commands("pair_start")).toHaveLength(1);
  });

  it.each([
    ["without an account answer", { connections: vi.fn(async () => Promise.reject(new Error("offline"))) }, false],
    ["in a chat window", {}, true],
  ])("does not connect by itself %s", async (_name, client, quiet) => {
    const { commands } = setup({ answers: { computer_state: { ...UNPAIRED, autoConnect: true } }, client, quiet });
    await vi.advanceTimersByTimeAsync(REFRESH_MS * 2);
    expect(commands("pair_start")).toHaveLength(0);
  });
});

describe("actions", () => {
  it("restarts a stopped helper and reads the state again 2.5 s later", async () => {
    const { store, commands } = setup({ answers: { computer_state: { ...PAIRED, reachable: false, helper: "stopped", link: null } } });
    await settle();
    expect(store.need()).toEqual({ kind: "offline", why: "helper" });
    const reads = commands("computer_state").length;
    await store.act();
    expect(commands("node_control")[0]!.args).toEqual({ action: "restart" });
    await vi.advanceTimersByTimeAsync(RESTART_REREAD_MS - 1);
    expect(commands("computer_state")).toHaveLength(reads);
    await vi.advanceTimersByTimeAsync(1);
    expect(commands("computer_state")).toHaveLength(reads + 1);
  });

  it.each([
    ["enroll", { approver: "needs_enrolment" }, "approver_enroll", {}],
    ["mismatch", { approver: "mismatch" }, "approver_enroll", {}],
  ])("%s: enrols the approval key and reads the state again", async (_kind, patch, command, args) => {
    const { store, commands } = setup({ answers: { computer_state: { ...PAIRED, ...patch } } });
    await settle();
    const reads = commands("computer_state").length;
    await store.act();
    expect(commands(command)[0]!.args).toEqual(args);
    expect(commands("computer_state")).toHaveLength(reads + 1);
  });

  it("shows an action's failure, but not a declined confirmation", async () => {
    let text = "The key store is locked.";
    const { store } = setup({ answers: { computer_state: { ...PAIRED, approver: "needs_enrolment" }, approver_enroll: () => fail(text)() } });
    await settle();
    await store.act();
    expect(store.get()).toMatchObject({ busy: false, error: { text: "The key store is locked." } });
    text = "cancelled";
    await store.act();
    expect(store.get().error).toBeNull();
  });
});
