// @vitest-environment jsdom
import { act } from "react";
import { expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { DesktopHost } from "../../core/host/desktop-host";
import { fail, recordingBridge, testAppInfo } from "../../core/host/testing";
import { createNotices } from "./notices";
import { Overlay } from "./Overlay";

const INFO = testAppInfo({ updatesConfigured: true, nodeBundled: false });
const messages = {
  app: {
    desktop: { update: { ready: "Quarn AI {version} is ready.", restart: "Restart to update", later: "Later" } },
    lib: { desktop: { keychainWait: "Waiting for the keyring." } },
    common: { somethingWrong: "Something went wrong." },
    shell: { notices: "Notices" },
  },
};

const dom = testDom({ messages });
const button = (text: string) => dom.button(text)!;

it("shows an update announced before the notices were on screen, installs it, and hides it for good on Later", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout"] });
  const rec = recordingBridge({ update_install: fail("No space left.") });
  const host = new DesktopHost({ info: INFO, bridge: rec.bridge });
  const notices = createNotices(host);
  await vi.advanceTimersByTimeAsync(0);
  rec.emit("update-available", "3.1.0");

  const render = () => dom.render(<Overlay host={host} notices={notices} secondary={false} />);
  render();
  expect(dom.container.textContent).toBe("Quarn AI 3.1.0 is ready.Restart to updateLater");

  act(() => button("Restart to update").click());
  expect(button("Restart to update").disabled).toBe(true);
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(rec.calls.map((c) => c.command)).toContain("update_install");
  expect(dom.container.querySelector('[title="No space left."]')!.textContent).toBe("Something went wrong.");
  expect(button("Restart to update").disabled).toBe(false);

  act(() => button("Later").click());
  expect(dom.container.querySelector("[data-leaving]")).not.toBeNull();
  await act(() => vi.advanceTimersByTimeAsync(200));
  expect(dom.container.querySelector('[data-notice="update"]')).toBeNull();
  act(() => rec.emit("update-available", "3.1.1"));
  render();
  expect(dom.container.querySelector('[data-notice="update"]')).toBeNull();
  vi.useRealTimers();
  notices.dispose();
});

it("shows the keyring notice while the last wait event said so", async () => {
  const host = new DesktopHost({ info: { ...INFO, updatesConfigured: false }, bridge: recordingBridge().bridge });
  const notices = createNotices(host);
  dom.render(<Overlay host={host} notices={notices} secondary />);
  expect(dom.container.textContent).toBe("");
  act(() => void window.dispatchEvent(new CustomEvent("quarn:keychain-wait", { detail: true })));
  expect(dom.container.textContent).toBe("Waiting for the keyring.");
  act(() => void window.dispatchEvent(new CustomEvent("quarn:keychain-wait", { detail: false })));
  expect(dom.container.textContent).toBe("");
  await dom.flush();
  notices.dispose();
});

it("keeps the keyring notice across the window's page loads until the user closes it", async () => {
  sessionStorage.clear();
  const host = new DesktopHost({ info: { ...INFO, updatesConfigured: false }, bridge: recordingBridge().bridge });
  const first = createNotices(host);
  act(() => void window.dispatchEvent(new CustomEvent("quarn:keyring-unavailable", { detail: "There is no keyring" })));
  expect(first.get().keyringMissing).toBe(true);
  first.dispose();
  // The next page of the window: the desktop does not say it again, the window remembers.
  const second = createNotices(host);
  expect(second.get().keyringMissing).toBe(true);
  dom.render(<Overlay host={host} notices={second} secondary={false} />);
  act(() => (dom.container.querySelector('[data-notice="keyring-missing"] button') as HTMLButtonElement).click());
  expect(dom.container.querySelector('[data-notice="keyring-missing"]')).toBeNull();
  second.dispose();
  expect(createNotices(host).get().keyringMissing).toBe(false);
  await dom.flush();
});
