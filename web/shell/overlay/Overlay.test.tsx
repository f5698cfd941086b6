// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { DesktopHost } from "../host/desktop-host";
import { fail, recordingBridge } from "../host/testing";
import type { AppInfo } from "../host/types";
import { LocaleProvider } from "../i18n/provider";
import { createNotices } from "./notices";
import { Overlay } from "./Overlay";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const INFO = { version: "1", apiUrl: "http://a", edgeUrl: "http://e", webUrl: "http://w", server: null, serverSwitch: false, os: "linux", deviceName: "d", tray: false, updatesConfigured: true, nodeBundled: false, nativeApproval: false, logDir: "/tmp", env: "local" } as AppInfo;
const messages = {
  app: {
    desktop: { update: { ready: "Quarn AI {version} is ready.", restart: "Restart to update", later: "Later" } },
    lib: { desktop: { keychainWait: "Waiting for the keyring." } },
    common: { somethingWrong: "Something went wrong." },
    shell: { notices: "Notices" },
  },
};

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.replaceChildren(container);
  root = createRoot(container);
});
afterEach(() => act(() => root.unmount()));

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;

it("shows an update announced before the notices were on screen, installs it, and hides it for good on Later", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout"] });
  const rec = recordingBridge({ update_install: fail("No space left.") });
  const host = new DesktopHost({ info: INFO, bridge: rec.bridge });
  const notices = createNotices(host);
  await vi.advanceTimersByTimeAsync(0);
  rec.emit("update-available", "3.1.0");

  const render = () =>
    act(() =>
      root.render(
        <LocaleProvider locale="en" messages={messages}>
          <Overlay host={host} notices={notices} secondary={false} />
        </LocaleProvider>,
      ),
    );
  render();
  expect(container.textContent).toBe("Quarn AI 3.1.0 is ready.Restart to updateLater");

  act(() => button("Restart to update").click());
  expect(button("Restart to update").disabled).toBe(true);
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(rec.calls.map((c) => c.command)).toContain("update_install");
  expect(container.querySelector('[title="No space left."]')!.textContent).toBe("Something went wrong.");
  expect(button("Restart to update").disabled).toBe(false);

  act(() => button("Later").click());
  expect(container.querySelector("[data-leaving]")).not.toBeNull();
  await act(() => vi.advanceTimersByTimeAsync(200));
  expect(container.querySelector('[data-notice="update"]')).toBeNull();
  act(() => rec.emit("update-available", "3.1.1"));
  render();
  expect(container.querySelector('[data-notice="update"]')).toBeNull();
  vi.useRealTimers();
  notices.dispose();
});

it("shows the keyring notice while the last wait event said so", async () => {
  const host = new DesktopHost({ info: { ...INFO, updatesConfigured: false }, bridge: recordingBridge().bridge });
  const notices = createNotices(host);
  act(() =>
    root.render(
      <LocaleProvider locale="en" messages={messages}>
        <Overlay host={host} notices={notices} secondary />
      </LocaleProvider>,
    ),
  );
  expect(container.textContent).toBe("");
  act(() => void window.dispatchEvent(new CustomEvent("quarn:keychain-wait", { detail: true })));
  expect(container.textContent).toBe("Waiting for the keyring.");
  act(() => void window.dispatchEvent(new CustomEvent("quarn:keychain-wait", { detail: false })));
  expect(container.textContent).toBe("");
  await flush();
  notices.dispose();
});
