// @vitest-environment jsdom
import { Component, useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { setHost } from "../../core/host/current";
import { WebHost } from "../../core/host/web-host";
import { asError, ErrorBoundary } from "./ErrorBoundary";
import type { CrashReport } from "../../core/crash/report";

let errors: { mock: { calls: unknown[][] }; mockRestore(): void };
beforeEach(() => {
  window.__quarnErrors = [];
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  errors.mockRestore();
  vi.useRealTimers();
});
const dom = testDom();
const { button, click, flush } = dom;

let broken = true;
let mounts = 0;
function Fragile({ label = "page" }: { label?: string }) {
  useState(() => mounts++);
  if (broken) throw new Error("render failed: token=abc123");
  return <p>{label} works</p>;
}

describe("ErrorBoundary", () => {
  it("shows the screen's crash screen, logs the crash, and a retry mounts the page afresh", () => {
    broken = true;
    mounts = 0;
    const onError = vi.fn();
    dom.render(
      <>
        <ErrorBoundary name="route:/app/x" onError={onError}>
          <Fragile />
        </ErrorBoundary>
        <p>sidebar</p>
      </>,
    );
    expect(dom.container.querySelector("h1")!.textContent).toBe("Something went wrong on this screen");
    expect(dom.container.textContent).toContain("sidebar");
    expect(window.__quarnErrors).toEqual(["route:/app/x: render failed: token=abc123"]);
    expect(onError).toHaveBeenCalledWith(expect.any(Error), expect.objectContaining({ boundary: "route:/app/x" }));
    expect(errors.mock.calls.some((c) => String(c[0]).startsWith("[quarn] route:/app/x crashed: render failed"))).toBe(true);

    broken = false;
    const before = mounts;
    click("Try again");
    expect(dom.container.textContent).toContain("page works");
    expect(mounts).toBeGreaterThan(before);
  });

  it("advises a reload when a crash follows a retry within 30 s, but not later", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    broken = true;
    const view = (label: string) => <ErrorBoundary name="app" variant="app"><Fragile label={label} /></ErrorBoundary>;
    dom.render(view("a"));
    expect(dom.container.querySelector("h1")!.textContent).toBe("Something went wrong");
    click("Try again");
    expect(button("Reload Quarn AI")).toBeDefined();
    expect(dom.container.textContent).toContain("That didn't fix it. Reloading Quarn AI usually does.");
    // This time the retry works; the page breaks again only a minute later.
    broken = false;
    click("Try again");
    expect(dom.container.textContent).toBe("a works");
    vi.setSystemTime(Date.now() + 60_000);
    broken = true;
    dom.render(view("b"));
    expect(dom.container.textContent).toContain("Quarn AI hit a problem.");
    expect(button("Reload Quarn AI")).toBeUndefined();
  });

  it("clears a crash when its reset key changes, and shows a fallback when given one", () => {
    broken = true;
    const view = (key: string) => (
      <>
        <ErrorBoundary name="route" resetKey={key}>
          <Fragile label={key} />
        </ErrorBoundary>
        <ErrorBoundary name="pill" fallback={null}>
          <Fragile />
        </ErrorBoundary>
      </>
    );
    dom.render(view("/app/a"));
    expect(dom.container.querySelectorAll("[data-crash]")).toHaveLength(1);
    broken = false;
    dom.render(view("/app/b"));
    expect(dom.container.textContent).toBe("/app/b works");
  });

  it("wraps thrown values that are not errors, and passes router signals on", () => {
    expect(asError("plain").message).toBe("plain");
    expect(asError({ code: 7 }).message).toBe('{"code":7}');
    const signal = Object.assign(new Error("go"), { digest: "NEXT_REDIRECT;/x" });
    function Redirecting(): never {
      throw signal;
    }
    const caught: unknown[] = [];
    class Router extends Component<{ children?: ReactNode }, { done: boolean }> {
      state = { done: false };
      static getDerivedStateFromError() {
        return { done: true };
      }
      componentDidCatch(error: unknown) {
        caught.push(error);
      }
      render() {
        return this.state.done ? <p>redirected</p> : this.props.children;
      }
    }
    dom.render(
      <Router>
        <ErrorBoundary name="inner">
          <Redirecting />
        </ErrorBoundary>
      </Router>,
    );
    expect(dom.container.textContent).toBe("redirected");
    expect(caught).toEqual([signal]);
    expect(window.__quarnErrors).toEqual([]);
  });

  it("sends one report, and after a failed send offers copy, mail and another try with the same report", async () => {
    broken = true;
    setHost(new WebHost());
    const sent: CrashReport[] = [];
    const send = vi.fn(async (r: CrashReport) => {
      sent.push(r);
      throw new Error("offline");
    });
    const copied: string[] = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void copied.push(t) }, configurable: true });
    dom.render(<ErrorBoundary name="route:/app/x" send={send}><Fragile /></ErrorBoundary>);
    click("Report");
    expect(button("Sending…")!.disabled).toBe(true);
    await flush();
    expect(dom.container.textContent).toContain("Couldn't send the report. Copy the details or email them to us instead.");
    expect(sent[0]!.payload.note.split("\n")[0]).toBe("Screen crashed (route:/app/x): render failed: token=[hidden]");
    click("Copy details");
    await flush();
    expect(button("Copied")).toBeDefined();
    expect(copied[0]).toContain(`Report: ${sent[0]!.id}`);
    const mail = dom.container.querySelector<HTMLAnchorElement>('a[href^="mailto:"]')!;
    expect(decodeURIComponent(mail.href)).toContain(sent[0]!.id);
    // "Report" stays for another try, with the same report.
    click("Report");
    await flush();
    expect(send).toHaveBeenCalledTimes(2);
    expect(sent[1]!.id).toBe(sent[0]!.id);
  });
});
