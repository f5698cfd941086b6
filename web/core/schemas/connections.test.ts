import { describe, expect, it } from "vitest";
import {
  connectionChanged,
  connectionNoticeText,
  connectOfferDecision,
  connectWaitDecision,
  isConnected,
  isHiddenProtocolText,
  parseConnectionNotice,
  parseConnectRequest,
  shouldContinueAfterConnect,
} from "./connections";
import { CONNECTORS } from "./connectors";

describe("connectors catalogue", () => {
  it("has 92 unique entries with the expected sign-in kinds", () => {
    expect(CONNECTORS).toHaveLength(92);
    expect(new Set(CONNECTORS.map((c) => c.id)).size).toBe(92);
    const counts: Record<string, number> = {};
    for (const c of CONNECTORS) counts[c.auth] = (counts[c.auth] ?? 0) + 1;
    expect(counts).toEqual({
      oauth: 37,
      site_account: 33,
      secret: 11,
      qr_link: 3,
      extension: 2,
      shop_install: 1,
      telegram_bot: 1,
      paste_token: 1,
      device_code: 1,
      device_only: 1,
      node_pair: 1,
    });
    expect(CONNECTORS.slice(0, 4).map((c) => c.id)).toEqual(["google", "google_classroom", "microsoft", "slack"]);
    expect(CONNECTORS.at(-1)?.id).toBe("safari");
    expect(CONNECTORS[0]?.access?.map((a) => a.id)).toEqual([
      "gmail_read", "calendar_read", "drive_read", "gmail_send", "gmail_organize", "calendar_edit", "tasks_edit",
    ]);
  });
});

describe("connect requests", () => {
  const call = (connect: unknown) => ({ result: { json: { ok: true, connect } } });

  it.each([
    [{ id: "slack" }, { id: "slack", need: "connect", name: "Slack" }],
    [{ id: "google", need: "reconnect", name: ' My "work"\n[Google] ', reason: "Read\tthe inbox" }, { id: "google", need: "reconnect", name: "My work Google", reason: "Read the inbox" }],
    [{ id: "google", need: "permission", access: "gmail_send" }, { id: "google", need: "permission", name: "Google", access: "gmail_send" }],
    [{ id: "google", need: "permission", access: "launch_rockets" }, null],
    [{ id: "github", need: "bogus" }, { id: "github", need: "connect", name: "GitHub" }],
    [{ id: "not_a_service" }, null],
    ["slack", null],
  ])("%j", (connect, expected) => {
    expect(parseConnectRequest(call(connect))).toEqual(expected);
  });

  it("cuts names and reasons to their limits", () => {
    const r = parseConnectRequest(call({ id: "slack", name: "n".repeat(100), reason: "r".repeat(200) }));
    expect(r?.name).toHaveLength(60);
    expect(r?.reason).toHaveLength(140);
  });
});

describe("connection notices", () => {
  it("round-trips and hides protocol lines", () => {
    const text = connectionNoticeText({ id: "google", name: "Google\n", account: 'ann@example.com "x"' });
    expect(text).toBe("[connection google] connected Google as ann@example.com x");
    expect(parseConnectionNotice(text)).toEqual({ id: "google", name: "Google", account: "ann@example.com x" });
    expect(parseConnectionNotice("[connection slack] connected Slack")).toEqual({ id: "slack", name: "Slack" });
    expect(parseConnectionNotice("[connection Bad-Id] connected X")).toBeNull();
    expect(isHiddenProtocolText(text)).toBe(true);
    expect(isHiddenProtocolText('[card c v1] user pressed "Go" (go)')).toBe(true);
    expect(isHiddenProtocolText("connected google")).toBe(false);
  });
});

describe("continuing after a connection", () => {
  const connected = { state: "connected" };
  it("knows a connection that needs reconnecting is not connected", () => {
    expect(isConnected(connected)).toBe(true);
    expect(isConnected({ state: "connected", needsReconnect: true })).toBe(false);
    expect(isConnected(null)).toBe(false);
  });

  it.each([
    [{ now: 900_000, startedAt: 0, stillEmpty: true, sent: false, conn: connected }, "drop"],
    [{ now: 1000, startedAt: 0, stillEmpty: false, sent: false, conn: connected }, "drop"],
    [{ now: 1000, startedAt: 0, stillEmpty: true, sent: true, conn: connected }, "drop"],
    [{ now: 1000, startedAt: 0, stillEmpty: true, sent: false, conn: connected }, "send"],
    [{ now: 1000, startedAt: 0, stillEmpty: true, sent: false, conn: { state: "connected", needsReconnect: true } }, "wait"],
  ])("wait decision %#", (p, expected) => {
    expect(connectWaitDecision(p)).toBe(expected);
  });

  const offer = {
    connected: true,
    missingScopes: [] as string[],
    alreadySent: false,
    latest: true,
    turnIsLast: true,
    laterUserTurn: false,
    busy: false,
    calledAt: 1_000_000,
    now: 1_000_000 + 60_000,
    sawOff: true,
  };
  it.each([
    [{}, "send"],
    [{ sawOff: false }, "offer"],
    [{ calledAt: null }, "offer"],
    [{ now: 1_000_000 + 1_800_000 }, "offer"],
    [{ missingScopes: ["gmail.send"] }, "none"],
    [{ busy: true }, "none"],
    [{ laterUserTurn: true }, "none"],
    [{ connected: false }, "none"],
  ])("offer decision %j → %s", (patch, expected) => {
    expect(connectOfferDecision({ ...offer, ...patch })).toBe(expected);
  });

  it("continues after a first connection, or a change near the request", () => {
    expect(connectionChanged({ sawOff: false, changedAt: 96_000, calledAt: 100_000 })).toBe(true);
    expect(connectionChanged({ sawOff: false, changedAt: 95_000, calledAt: 100_000 })).toBe(false);
    const state = { connected: true, missingScopes: [], need: "reconnect" as const, sawOff: false, changedAt: 10, calledAt: 100_000 };
    expect(shouldContinueAfterConnect(state)).toBe(false);
    expect(shouldContinueAfterConnect({ ...state, need: "connect" })).toBe(true);
    expect(shouldContinueAfterConnect({ ...state, sawOff: true })).toBe(true);
    expect(shouldContinueAfterConnect({ ...state, need: "connect", missingScopes: ["x"] })).toBe(false);
  });
});
