// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installEscapeKey } from "../../kit/escape";
import desktop from "../../locales/en/app/desktop.json";
import { testDom } from "../../test/dom";
import { getAmbrel } from "../../core/client/ambrel";
import { DesktopHost } from "../../core/host/desktop-host";
import { recordingBridge, testAppInfo, type Answer } from "../../core/host/testing";
import { HelperBanner } from "./HelperBanner";
import PairCard from "./PairCard";

vi.mock("../../core/client/ambrel", () => {
  const client = { signedIn: true, approveNode: vi.fn(), devices: vi.fn(async () => [{ id: "dev-1" }]), connections: vi.fn(async () => []) };
  return { getAmbrel: vi.fn(async () => ({ client })) };
});

const INFO = testAppInfo({ webUrl: "https://quarn.test/" });
const messages = { app: { desktop, kit: { close: "Close" } } };
const PAIRED = { reachable: true, paired: true, approver: "ready", helper: "running", deviceId: "dev-1", link: { state: "connected" } };

let endEscape: () => void;
const writeText = vi.fn(async (_text: string) => {});
beforeEach(() => {
  vi.useFakeTimers();
  endEscape = installEscapeKey();
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  writeText.mockClear();
});
afterEach(() => {
  endEscape();
  vi.useRealTimers();
});
const dom = testDom({ messages });
const { render, tick } = dom;
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text || b.getAttribute("aria-label") === text);
const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;

function banner(answers: Record<string, Answer>, quiet = false) {
  const rec = recordingBridge({ pair_status: { state: "idle" }, ...answers });
  const host = new DesktopHost({ info: INFO, bridge: rec.bridge });
  render(<HelperBanner host={host} quiet={quiet} />);
  return rec;
}

describe("the pairing card", () => {
  it("counts the time down once a second, copies the code, and links the QR code to the devices page", async () => {
    const onCancel = vi.fn();
    render(<PairCard code={{ code: "ABCD-1234", expiresIn: 62, shownAt: Date.now() }} webUrl="https://quarn.test/" onCancel={onCancel} />);
    expect(text("[data-code]")).toBe("ABCD-1234");
    expect(text("[data-expires]")).toBe("Expires in 1:02");
    // The copy button has the focus, ready for Enter.
    expect(document.activeElement).toBe(button("Copy code"));

    await tick(1000);
    expect(text("[data-expires]")).toBe("Expires in 1:01");
    await tick(60_000);
    expect(text("[data-expires]")).toBe("Expires in 0:01");
    await tick(1000);
    expect(text("[data-expires]")).toBeNull();

    await act(async () => button("Copy code")!.click());
    expect(writeText).toHaveBeenCalledWith("ABCD-1234");
    expect(button("Copied")).toBeDefined();

    await vi.waitFor(() => expect(document.querySelector("svg[data-qr]")).not.toBeNull());
    const qr = document.querySelector("svg[data-qr]")!;
    expect(qr.getAttribute("data-qr")).toBe("https://quarn.test/app/devices?pair=ABCD-1234");
    expect([qr.getAttribute("width"), qr.getAttribute("height")]).toEqual(["156", "156"]);
    expect(qr.querySelector("path")!.getAttribute("d")).toMatch(/^M2 2h7v1h-7z/); // the finder pattern's top row, inside a quiet zone of 2

    act(() => button("Cancel")!.click());
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("keeps Copied from one code off the next, and shows no time when it is unknown", async () => {
    render(<PairCard code={{ code: "ABCD-1234", expiresIn: 600, shownAt: Date.now() }} webUrl="https://quarn.test" onCancel={() => {}} />);
    await act(async () => button("Copy code")!.click());
    render(<PairCard code={{ code: "WXYZ-5678", expiresIn: null, shownAt: null }} webUrl="https://quarn.test" onCancel={() => {}} />);
    expect(button("Copy code")).toBeDefined();
    expect(text("[data-expires]")).toBeNull();
  });
});

describe("the banner", () => {
  it("counts a link's retry down once a second from the wait rounded up, to 1", async () => {
    banner({ computer_state: { ...PAIRED, link: { state: "backoff", next_retry_s: 7.2, last_error: "getaddrinfo failed" } } });
    await tick();
    expect(text("[data-notice=helper] p")).toBe("Cannot reach Quarn. Trying again in 8 s.");
    expect(text("[data-notice=helper] p + p")).toBe("Check your internet connection.");
    await tick(1000);
    expect(text("[data-notice=helper] p")).toBe("Cannot reach Quarn. Trying again in 7 s.");
    await tick(3000);
    expect(text("[data-notice=helper] p")).toBe("Cannot reach Quarn. Trying again in 4 s.");
    // The next state read (every 5 s) reports the helper's new wait.
  });

  it("stays quiet in a chat window without a pairing, and shows the code shown in the main window", async () => {
    banner({ computer_state: { reachable: false, paired: false, helper: "unpaired" } }, true);
    await tick();
    expect(document.querySelector("[data-notice]")).toBeNull();

    dom.unmount();
    banner({ computer_state: { reachable: false, paired: false, helper: "unpaired" }, pair_status: { state: "code", code: "ABCD-1234", expiresIn: 600, shownAt: Date.now() } }, true);
    await tick();
    await vi.waitFor(() => expect(text("[data-code]")).toBe("ABCD-1234"));
  });

  it("shows a code for another device, and Escape cancels it and gives the focus back to Show a code", async () => {
    const rec = banner({ computer_state: { reachable: false, paired: false, helper: "unpaired" } });
    await tick();
    expect(text("[data-notice=helper] p")).toBe("Let Quarn work on this computer.");
    const showCode = button("Show a code")!;
    showCode.focus();
    await act(async () => showCode.click());
    expect(rec.calls.map((c) => c.command)).toContain("pair_start");
    expect(text("[data-notice=helper] p + p")).toBe("Getting a code…");

    act(() => rec.emit("pairing", { state: "code", code: "ABCD-1234", expiresIn: 600, shownAt: Date.now() }));
    await vi.waitFor(() => expect(text("[data-code]")).toBe("ABCD-1234"));
    expect(text("[data-notice=helper] p + p")).toBe("Waiting for approval…");

    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(rec.calls.map((c) => c.command)).toContain("pair_cancel");
    await tick(400);
    expect(document.querySelector("[data-pair-card]")).toBeNull();
    expect(document.activeElement).toBe(button("Show a code"));
  });

  it("hides on Not now until the connect-computer event, and names the account after a pairing", async () => {
    let state: unknown = { reachable: false, paired: false, helper: "unpaired" };
    const rec = banner({ computer_state: () => state });
    await tick();
    act(() => button("Not now")!.click());
    expect(document.querySelector("[data-notice]")).toBeNull();
    act(() => {
      window.dispatchEvent(new Event("quarn:connect-computer"));
    });
    expect(text("[data-notice=helper] p")).toBe("Let Quarn work on this computer.");

    act(() => rec.emit("pairing", { state: "starting" }));
    state = PAIRED;
    act(() => rec.emit("pairing", { state: "done", approvedBy: "ada@example.com" }));
    await tick();
    expect(text("[data-notice=helper]")).toContain("Connected to ada@example.com.Not you? Disconnect this computer.");
    expect(getAmbrel).toHaveBeenCalled();

    // The success goes by itself, but not while the user points at it.
    const notice = () => document.querySelector("[data-notice=helper][data-need=connected]");
    act(() => void notice()!.dispatchEvent(new Event("pointerover", { bubbles: true })));
    await tick(10_000);
    expect(notice()).not.toBeNull();
    act(() => void notice()!.dispatchEvent(new Event("pointerout", { bubbles: true })));
    await tick(6_900);
    expect(notice()).not.toBeNull();
    await tick(100);
    expect(notice()).toBeNull();
  });
});
