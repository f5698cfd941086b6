import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { isTouchDevice, telegramChatUrl } from "./ChatLinkDialogs";
import { QR_RETRY_MS, QR_STATUS_MS, qrDisplay, QrLinkRun, unlinksOnClose, type QrLinkView, type QrService, type QrStatus } from "./qrLink";

describe("what the QR link dialog shows", () => {
  it.each<[QrStatus, string | null, QrService, string]>([
    ["qr", "tg://login?token=1", "telegram", "qr"],
    ["qr", null, "whatsapp", "preparing"],
    ["password", null, "telegram", "password"],
    ["password", null, "whatsapp", "preparing"],
    ["waking", null, "whatsapp", "waking"],
    ["starting", null, "telegram", "preparing"],
    ["linking", null, "telegram", "linking"],
    ["connected", null, "whatsapp", "connected"],
    ["error", null, "telegram", "error"],
  ])("%s (qr %s) for %s shows %s", (status, qr, service, shown) => {
    expect(qrDisplay({ status, qr }, service)).toBe(shown);
  });

  it("undoes the link on close only while it is not yet made", () => {
    expect((["waking", "starting", "qr", "password", "linking", "connected", "error"] as const).filter(unlinksOnClose)).toEqual(["waking", "starting", "qr", "password"]);
  });

  it.each([
    ["mobile", false, true],
    ["desktop", true, true],
    ["web", true, true],
    ["desktop", false, false],
    ["web", false, false],
  ] as const)("a %s host with a coarse pointer %s is a touch device: %s", (kind, coarse, touch) => {
    expect(isTouchDevice(kind, coarse)).toBe(touch);
  });

  it("opens a bot's chat only for a plain bot name", () => {
    expect(telegramChatUrl("@QuarnAdaBot")).toBe("https://t.me/QuarnAdaBot");
    expect(telegramChatUrl("evil.example/x")).toBeNull();
  });
});

describe("the QR link run", () => {
  function setUp(answers: Record<"start" | "status", (unknown | Error)[]>) {
    const clock = new ManualClock();
    const views: (QrLinkView | null)[] = [];
    const take = (list: (unknown | Error)[]): Promise<unknown> => {
      const a = list.shift();
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a ?? { status: "qr", qr: "x" });
    };
    const api = {
      start: vi.fn((): Promise<unknown> => take(answers.start)),
      status: vi.fn((): Promise<unknown> => take(answers.status)),
      password: vi.fn(async (p: string) => (p === "right" ? { status: "linking" } : { status: "password", hint: "the usual", error: "Wrong password" })),
      unlink: vi.fn(async () => ({ ok: true })),
    };
    const run = new QrLinkRun(api, (v) => views.push(v), clock);
    return { clock, views, api, run, last: () => views[views.length - 1] };
  }

  it("asks every 2 s, shows a failed read and asks again after 3 s, then goes on", async () => {
    const s = setUp({ start: [{ status: "waking" }], status: [{ status: "qr", qr: "a" }, new Error("Instance asleep"), { status: "qr", qr: "b" }] });
    s.run.begin();
    await s.clock.advance(0);
    expect(s.last()?.status).toBe("waking");
    await s.clock.advance(QR_STATUS_MS);
    expect(s.last()).toMatchObject({ status: "qr", qr: "a", reconnecting: null });
    await s.clock.advance(QR_STATUS_MS);
    expect(s.last()).toMatchObject({ status: "qr", qr: "a", reconnecting: "Instance asleep" });
    await s.clock.advance(QR_STATUS_MS);
    expect(s.api.status).toHaveBeenCalledTimes(2);
    await s.clock.advance(QR_RETRY_MS - QR_STATUS_MS);
    expect(s.last()).toMatchObject({ status: "qr", qr: "b", reconnecting: null });
  });

  it("takes Telegram's password; a wrong one stays on the step with its error, and a stale read never undoes the right one", async () => {
    const s = setUp({ start: [{ status: "password", hint: "the usual" }], status: [] });
    s.run.begin();
    await s.clock.advance(0);
    expect(s.last()).toMatchObject({ status: "password", hint: "the usual" });
    await s.run.sendPassword("wrong");
    expect(s.last()).toMatchObject({ status: "password", error: "Wrong password" });

    // A read sent before the password's answer arrives after it: it is dropped.
    let release: (v: unknown) => void = () => undefined;
    s.api.status.mockImplementationOnce(() => new Promise<unknown>((r) => (release = r)));
    await s.clock.advance(QR_STATUS_MS);
    await s.run.sendPassword("right");
    expect(s.last()?.status).toBe("linking");
    release({ status: "password", hint: "the usual" });
    await s.clock.advance(0);
    expect(s.last()?.status).toBe("linking");
  });

  it("stops at connected or error, and unlinks on close only before the link is made", async () => {
    const s = setUp({ start: [{ status: "qr", qr: "a" }], status: [{ status: "connected", account: "+1 555 0100" }] });
    s.run.begin();
    await s.clock.advance(0);
    await s.clock.advance(QR_STATUS_MS);
    expect(s.last()).toMatchObject({ status: "connected", account: "+1 555 0100" });
    expect(s.clock.delays().length).toBe(0);
    s.run.close();
    expect(s.api.unlink).not.toHaveBeenCalled();

    const t = setUp({ start: [{ status: "qr", qr: "a" }], status: [] });
    t.run.begin();
    await t.clock.advance(0);
    t.run.close();
    expect(t.api.unlink).toHaveBeenCalledTimes(1);
    expect(t.clock.delays().length).toBe(0);
    const before = t.views.length;
    await t.clock.advance(QR_STATUS_MS * 3);
    expect(t.views.length).toBe(before);
  });
});
