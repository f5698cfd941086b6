// @vitest-environment jsdom
import { act } from "react";
import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { pushEscape } from "../../kit/escape";
import { ErrorBoundary } from "../crash/ErrorBoundary";
import type { Host } from "../../core/host/types";
import { createPartRegistry } from "../../core/router/lazy";
import { matchPath, matchRoute } from "../../core/router/match";
import { ARRIVAL } from "../../core/router/nav";
import { PAGES, ROUTES, type RouteRecord } from "./routes";
import { hrefText, Link, RouterProvider, useHistoryRouter, useParams, useRouter, type RouterActions } from "../../core/router/router";
import { isInAppRoute, RouterView } from "./RouterView";

// A view shown here preloads the app's pages when idle: they finish loading before the file's
// environment goes, or an import still on its way fails as the test ends.
afterAll(() => Promise.allSettled(Object.values(PAGES).map((page) => (page as { preload?: () => Promise<void> }).preload?.())), 120_000);

// The signed-in frame needs an account; these tests are about the window around it.
vi.mock("../frame/layouts", async (original) => {
  const real = await original<typeof import("../frame/layouts")>();
  return { LAYOUTS: { ...real.LAYOUTS, app: ({ children }: { children?: unknown }) => children } };
});

const dom = testDom();

describe("route matching", () => {
  it.each([
    ["/app/agents/:id", "/app/agents/a1", { id: "a1" }],
    ["/app/agents", "/app/agents/", {}],
    ["/app/w/:id", "/app/w/a%2Fb", { id: "a/b" }],
    ["/app/learn/*rest", "/app/learn/plans/p1/calendar", { rest: "plans/p1/calendar" }],
    ["/app/*rest", "/app/x%20y/z", { rest: "x y/z" }],
    ["/app/w/:id", "/app/w/%E0%A4%A", { id: "%E0%A4%A" }],
    ["", "/", {}],
    ["/app/agents/:id", "/app/agents", null],
    ["/app/agents", "/app/agents/a/b", null],
    ["", "/app", null],
  ])("%s against %s", (pattern, path, params) => expect(matchPath(pattern, path)).toEqual(params));

  it.each([
    ["/app", "/app"],
    ["/app/agents/", "/app/agents"],
    ["/app/agents/a/b", "/app/*rest"],
    ["/app/work/teammates/new", "/app/work/teammates/new"],
    ["/app/work/teammates/t1", "/app/work/teammates/:id"],
    ["/app/learn", "/app/learn"],
    ["/app/learn/print/chat/c1", "/app/learn/print/chat/:id"],
    ["/elsewhere", null],
  ])("%s takes the route %s", (path, pattern) => expect(matchRoute(ROUTES, path)?.route.path ?? null).toBe(pattern));

  it("marks the organisation pages and nothing else as work pages", () => {
    const work = ROUTES.filter((r) => r.work).map((r) => r.path);
    expect(work).toHaveLength(15);
    expect(work.every((p) => p.startsWith("/app/work"))).toBe(true);
    expect(ROUTES.every((r) => (r.element ? !r.redirect : r.redirect))).toBe(true);
  });

  it("sends an older learning address to its study target over the chat", () => {
    const to = (path: string, query: string) => {
      const hit = matchRoute(ROUTES, path);
      return hit?.route.redirect?.(hit.params, new URLSearchParams(query));
    };
    expect(to("/app/learn/quiz/q1", "mode=test")).toBe("/app?study=test:q1");
    expect(to("/app/learn/plans/p1/calendar", "")).toBe("/app?study=plan:p1:calendar");
    expect(to("/app/learn/unknown/x", "")).toBe("/app");
  });

  it("knows its own addresses", () => {
    for (const path of ["/", "/index.html", "/signin", "/auth/callback", "/app", "/app/anything/at/all"]) expect(isInAppRoute(path)).toBe(true);
    for (const path of ["/pricing", "/apps", "/signin/x"]) expect(isInAppRoute(path)).toBe(false);
  });
});

describe("links", () => {
  it.each([
    ["/app/x", "/app/x"],
    [{ pathname: "/app/files", query: { q: "a b", page: 2, none: undefined }, hash: "##top" }, "/app/files?q=a%20b&page=2#top"],
    [{ query: { s: "c1" } }, "?s=c1"],
  ])("%j is written %s", (href, text) => expect(hrefText(href)).toBe(text));

  it("the router takes plain clicks on in-app addresses and leaves the rest to the browser", () => {
    const actions = { push: vi.fn(), replace: vi.fn() } as unknown as RouterActions;
    const state = { pathname: "/app", searchParams: new URLSearchParams(), params: {} };
    dom.render(
      <RouterProvider state={state} actions={actions}>
        <Link href="/app/files">a</Link>
        <Link href="/app/files" replace scroll={false}>b</Link>
        <Link href="/app/files" target="_blank">c</Link>
        <Link href="https://quarn.ai/help">d</Link>
        <Link href="/app/files" download>e</Link>
        <Link href="/app/files" onClick={(e) => e.preventDefault()}>f</Link>
      </RouterProvider>,
    );
    const links = [...dom.container.querySelectorAll("a")];
    const unhandled: string[] = [];
    dom.container.addEventListener("click", (e) => {
      if (!e.defaultPrevented) unhandled.push((e.target as HTMLElement).textContent!);
      e.preventDefault();
    });
    for (const a of links) act(() => a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 })));
    act(() => links[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ctrlKey: true })));
    act(() => links[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 1 })));
    expect(actions.push).toHaveBeenCalledTimes(1);
    expect(actions.push).toHaveBeenCalledWith("/app/files", { scroll: undefined });
    expect(actions.replace).toHaveBeenCalledWith("/app/files", { scroll: false });
    expect(unhandled).toEqual(["c", "d", "e", "a", "a"]);
  });

  it("hooks outside a router say so", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    function Lost() {
      useRouter();
      return null;
    }
    expect(() => dom.render(<Lost />)).toThrow("@quarn/ui: no <RouterProvider> above this component");
    errors.mockRestore();
  });
});

describe("the router view", () => {
  beforeEach(() => {
    window.scrollTo = () => {};
  });

  function Agent() {
    return <p>agent {useParams().id}</p>;
  }
  const routes: RouteRecord[] = [
    { path: "/app", element: () => <p>chat</p> },
    { path: "/app/agents/:id", element: Agent },
    { path: "/app/knows", redirect: () => "/app/memory" },
    { path: "/app/memory", element: () => <p>memory</p> },
  ];
  function Frame({ host }: { host: Host }) {
    const { state, actions } = useHistoryRouter(routes);
    return (
      <RouterProvider state={state} actions={actions}>
        <RouterView host={host} routes={routes} />
      </RouterProvider>
    );
  }
  const flush = () => act(() => new Promise((r) => setTimeout(r, 20)));

  it("redirects by replacing the entry, opens delivered paths, and reports ready after a frame", async () => {
    let deliver: (path: string) => void = () => {};
    const ready = vi.fn();
    const host = { onDeepLink: (fn: (p: string) => void) => ((deliver = fn), () => {}), ready } as unknown as Host;
    history.replaceState(null, "", "/");
    const length = history.length;
    dom.render(<Frame host={host} />);
    await flush();
    expect(location.pathname).toBe("/app");
    expect(dom.container.textContent).toBe("chat");
    expect(history.length).toBe(length);
    expect(ready).toHaveBeenCalled();

    act(() => deliver("/app/agents/a%20b"));
    expect(dom.container.textContent).toBe("agent a b");
    act(() => deliver("/app/knows"));
    await flush();
    expect(location.pathname).toBe("/app/memory");
    expect(history.length).toBe(length + 2);
    // No catalogue here: the text shows as its key.
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() => deliver("/app/nothing"));
    expect(dom.container.textContent).toBe("app.common.notFound");
    errors.mockRestore();
  });

  it("says how the page was reached: by a deep link, or from which path", async () => {
    let deliver: (path: string) => void = () => {};
    let push: (href: string) => void = () => {};
    function Pusher() {
      push = useRouter().push;
      return null;
    }
    const host = { onDeepLink: (fn: (p: string) => void) => ((deliver = fn), () => {}) } as unknown as Host;
    history.replaceState(null, "", "/app/memory");
    function Framed() {
      const router = useHistoryRouter(routes);
      return (
        <RouterProvider state={router.state} actions={router.actions}>
          <Pusher />
          <RouterView host={host} routes={routes} />
        </RouterProvider>
      );
    }
    dom.render(<Framed />);
    await flush();
    act(() => push("/app"));
    expect(ARRIVAL).toEqual({ deepLink: false, from: "/app/memory" });
    act(() => deliver("/app"));
    expect(ARRIVAL.deepLink).toBe(true);
    act(() => push("/app/memory"));
    expect(ARRIVAL).toEqual({ deepLink: false, from: "/app" });
  });

  it("a host's own back button closes the top dialog", async () => {
    let back: () => void = () => {};
    const host = { onBack: (fn: () => void) => ((back = fn), () => {}), ready: () => {} } as unknown as Host;
    dom.render(<Frame host={host} />);
    await flush();
    const lower = vi.fn();
    const upper = vi.fn();
    const offs = [pushEscape(lower), pushEscape(upper)];
    back();
    expect([upper.mock.calls.length, lower.mock.calls.length]).toEqual([1, 0]);
    offs.forEach((off) => off());
  });
});

describe("lazy parts", () => {
  it("shows the fallback until loaded, and forgets a failed load so the next render tries again", async () => {
    const { lazyPart } = createPartRegistry(() => {});
    let attempts = 0;
    const Page = lazyPart(
      async () => {
        if (++attempts === 1) throw new Error("chunk failed");
        return { default: ({ who }: { who: string }) => <p>hello {who}</p> };
      },
      ({ who }: { who: string }) => <p>loading {who}</p>,
    );
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = (who: string) => (
      <ErrorBoundary name="page" resetKey={who} fallback={<p>failed</p>}>
        <Page who={who} />
      </ErrorBoundary>
    );
    dom.render(view("ann"));
    expect(dom.container.textContent).toBe("loading ann");
    await dom.flush();
    expect(dom.container.textContent).toBe("failed");
    dom.render(view("bo"));
    await dom.flush();
    expect(dom.container.textContent).toBe("hello bo");
    expect(attempts).toBe(2);
    errors.mockRestore();
  });

  it("preloads every part four at a time, each batch at an idle moment, later parts too", async () => {
    const idle: (() => void)[] = [];
    const { lazyPart, preloadLazyParts } = createPartRegistry((fn) => idle.push(fn));
    const loaded: number[] = [];
    const part = (n: number) => lazyPart(async () => (loaded.push(n), { default: () => null }));
    for (let n = 0; n < 6; n++) part(n);
    lazyPart(async () => ({ default: () => null }), null, { soon: true });
    preloadLazyParts();
    preloadLazyParts();
    expect(idle).toHaveLength(1);
    idle.shift()!();
    await dom.flush();
    expect(loaded).toEqual([0, 1, 2, 3]);
    expect(idle).toHaveLength(1);
    part(6);
    idle.shift()!();
    await dom.flush();
    expect(loaded).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(idle).toHaveLength(0);
    part(7);
    expect(idle).toHaveLength(1);
  });
});
