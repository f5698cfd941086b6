// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import gate from "../../locales/en/app/gate.json";
import { LocaleProvider } from "../../core/i18n/provider";
import { testDom } from "../../test/dom";
import type { InstanceRecord } from "../../core/session/instance";
import { GateScreen, useGateView } from "./Gate";

const dom = testDom();
const woke = { wokeAt: "2026-12-01T10:00:00Z", lastActiveAt: "2026-12-14T09:00:00Z" };

interface HarnessProps {
  path: string;
  instance: InstanceRecord;
  wakeError?: string | null;
  onRetry?: () => void;
}

function Harness({ path, instance, wakeError = null, onRetry = () => {} }: HarnessProps) {
  const view = useGateView(path, instance);
  return view.phase ? <GateScreen phase={view.phase} instance={instance} steps={view.steps} wakeError={wakeError} onRetry={onRetry} /> : <p data-page="">page</p>;
}

const show = (path: string, instance: InstanceRecord, more: Omit<HarnessProps, "path" | "instance"> = {}) =>
  dom.render(
    <LocaleProvider locale="en" messages={{ app: { gate } }}>
      <Harness path={path} instance={instance} {...more} />
    </LocaleProvider>,
  );
const phase = () => dom.container.querySelector("[data-gate]")?.getAttribute("data-gate") ?? "page";
const steps = () => [...dom.container.querySelectorAll("[data-step]")].map((s) => s.getAttribute("data-step")).join(" ");
const text = () => dom.container.textContent ?? "";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the gate's full-screen status", () => {
  it("advances the creating steps every 9 s, stops at the third, and shows them all done in the ready moment", async () => {
    show("/app", { status: "provisioning", wokeAt: null, lastActiveAt: null });
    expect(phase()).toBe("creating");
    expect(steps()).toBe("running todo todo");
    await dom.tick(8_500);
    expect(steps()).toBe("running todo todo");
    await dom.tick(500);
    expect(steps()).toBe("done running todo");
    await dom.tick(9_000);
    expect(steps()).toBe("done done running");
    await dom.tick(60_000);
    expect(steps()).toBe("done done running");

    show("/app", { status: "running", ...woke });
    expect(phase()).toBe("ready");
    expect(text()).toContain("Quarn is ready");
    expect(steps()).toBe("done done done");
    await dom.tick(1_099);
    expect(phase()).toBe("ready");
    await dom.tick(1);
    expect(phase()).toBe("page");
  });

  it("starts the steps' clock again when the status changes", async () => {
    show("/app/files", { status: "provisioning", wokeAt: null, lastActiveAt: null });
    await dom.tick(10_000);
    expect(steps()).toBe("done running todo");
    show("/app/files", { status: "waking", wokeAt: null, lastActiveAt: null });
    expect(steps()).toBe("running todo todo");
    // Asleep before the first wake: creating, without steps.
    show("/app/files", { status: "asleep", wokeAt: null, lastActiveAt: null });
    expect([phase(), steps()]).toEqual(["creating", ""]);
  });

  it("gives no ready moment to a chat that was inline, nor under reduced motion", () => {
    show("/app", { status: "waking", ...woke });
    expect(phase()).toBe("page");
    show("/app", { status: "running", ...woke });
    expect(phase()).toBe("page");

    vi.stubGlobal("matchMedia", (q: string) => ({ matches: q.includes("reduce"), addEventListener() {}, removeEventListener() {} }));
    try {
      show("/app/files", { status: "waking", ...woke });
      expect(phase()).toBe("waking");
      show("/app/files", { status: "running", ...woke });
      expect(phase()).toBe("page");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows the place in line and the estimate", () => {
    show("/app/files", { status: "waking", queue: { position: 3, etaSec: 90 }, ...woke });
    expect(phase()).toBe("queued");
    expect(dom.container.querySelector("[data-queue]")?.textContent).toBe("2 ahead of youAbout 2 minutes");
    expect(text()).toContain("Your Quarn will start as soon as a spot opens up.");
    show("/app/files", { status: "provisioning", queue: { position: 1, etaSec: 20 }, wokeAt: null, lastActiveAt: null });
    expect(dom.container.querySelector("[data-queue]")?.textContent).toBe("You’re nextAny moment now");
    expect(text()).toContain("Your Quarn will be created as soon as a spot opens up.");
  });

  it("with a wake error offers Try now, which wakes", () => {
    const onRetry = vi.fn();
    show("/app/memory", { status: "asleep", ...woke }, { wakeError: "Quarn is down.", onRetry });
    expect(phase()).toBe("waking");
    expect(dom.container.querySelector("[data-wake-error]")?.textContent).toContain("Quarn is down. We’ll keep trying automatically.");
    dom.click("Try now");
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});
