// @vitest-environment jsdom
import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import outboxMessages from "../../locales/en/app/outbox.json";
import { AmbrelApiError } from "../../core/client/errors";
import { LocaleProvider } from "../../core/i18n/provider";
import { testDom } from "../../test/dom";
import { OutboxStatus } from "./OutboxStatus";
import { OUTBOX_KEY, append, list } from "./store";
import { useOutbox, type Outbox, type OutboxOptions } from "./useOutbox";

const dom = testDom();
let online = true;
const probe: { outbox?: Outbox } = {};

function Composer(props: Omit<OutboxOptions, "userId" | "storage">) {
  const outbox = useOutbox({ userId: "u1", storage: localStorage, ...props });
  useEffect(() => {
    probe.outbox = outbox;
  });
  return <OutboxStatus outbox={outbox} />;
}
const current = () => probe.outbox!;

/** Renders the composer; a new `page` mounts it afresh, as a reload does. */
const compose = (props: Omit<OutboxOptions, "userId" | "storage">, page = 1) =>
  dom.render(
    <LocaleProvider locale="en" messages={{ app: { outbox: outboxMessages } }}>
      <Composer key={page} {...props} />
    </LocaleProvider>,
  );
function goOnline(on: boolean) {
  online = on;
  act(() => void window.dispatchEvent(new Event(on ? "online" : "offline")));
}
const line = () => dom.container.querySelector("[data-outbox-line]")?.textContent ?? null;
const stored = () => list(localStorage).map((e) => e.text);
const waking = () => new AmbrelApiError({ status: 503, code: "instance_unavailable", message: "Starting" });

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  online = true;
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => online });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the composer's outbox", () => {
  it("keeps a message written offline across a reload and a failed send, and sends it once accepted", async () => {
    goOnline(false);
    const send = vi.fn<OutboxOptions["send"]>(async () => {});
    compose({ chatId: "c1", send });
    expect(line()).toBe("You’re offline. Messages you send now will go out when you’re back online.");
    act(() => void current().queue("  hello there "));
    expect(line()).toBe("You’re offline. 1 message will send when you’re back online.");

    // The page comes back online; the first send fails with a dropped connection.
    online = true;
    send.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    compose({ chatId: "c1", send }, 2);
    expect(line()).toBe("Sending your queued message…");
    await dom.tick(0);
    expect(send).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual(["hello there"]);
    expect(dom.container.querySelector("[data-outbox-entry]")?.textContent).toContain("hello there");

    await dom.tick(3_000);
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1]![0]).toBe("hello there");
    expect(localStorage.getItem(OUTBOX_KEY)).toBeNull();
    expect(line()).toBeNull();
    await dom.tick(30_000);
    expect(send).toHaveBeenCalledTimes(2);
  });

  it("retries a parked message after 3, 5 and 8 seconds, saying why it waits", async () => {
    const at: number[] = [];
    const start = Date.now();
    const send = vi.fn<OutboxOptions["send"]>(async () => {
      at.push(Date.now() - start);
      if (at.length < 3) throw waking();
    });
    compose({ chatId: "c1", send });
    act(() => void current().park("book the table", "queued"));
    expect(line()).toBe("Quarn is busy and you are in line. Your message is saved and sends by itself when your turn comes.");
    await dom.tick(2_999);
    expect(send).not.toHaveBeenCalled();
    await dom.tick(1);
    expect(line()).toBe("Quarn is starting up. Your message is saved and sends by itself when it is ready.");
    // Each failure's new wait is set once the tick that saw it ends.
    for (let i = 0; i < 4; i++) await dom.tick(5_000);
    expect(at).toEqual([3_000, 8_000, 16_000]);
    expect(stored()).toEqual([]);
  });

  it("sends only its own chat's entries and waits while an answer streams", async () => {
    append(localStorage, { id: "a", sessionKey: "u1:chatA", text: "for A" });
    const send = vi.fn<OutboxOptions["send"]>(async () => {});
    compose({ chatId: "chatB", send });
    await dom.tick(10_000);
    expect(send).not.toHaveBeenCalled();
    expect(line()).toBeNull();

    compose({ chatId: "chatA", send, busy: true });
    await dom.tick(10_000);
    expect(send).not.toHaveBeenCalled();
    compose({ chatId: "chatA", send, busy: false });
    await dom.tick(0);
    expect(send).toHaveBeenCalledWith("for A", expect.objectContaining({ id: "a" }));
  });

  it("refuses the 21st offline message and says so; Discard empties this chat only", () => {
    goOnline(false);
    for (let i = 0; i < 19; i++) append(localStorage, { id: `m${i}`, sessionKey: "u1:c1", text: `m${i}` });
    append(localStorage, { id: "other", sessionKey: "u1:c2", text: "other chat" });
    compose({ chatId: "c1", send: async () => {} });
    let kept = true;
    act(() => void (kept = current().queue("one too many")));
    expect(kept).toBe(false);
    expect(dom.container.querySelector("[data-outbox-refused]")?.textContent).toBe("Couldn’t queue this message. Try again when you’re back online.");
    expect(line()).toBe("You’re offline. 19 messages will send when you’re back online.");
    dom.click("Discard");
    expect(stored()).toEqual(["other chat"]);
  });
});
