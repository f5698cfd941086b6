// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { testDom } from "../test/dom";
import { RouterProvider, type RouterState } from "../core/router/router";
import { useEduData } from "./use-edu";
import { useKeepChat } from "./study/chat-link";

const dom = testDom();

function Loaded({ k, load }: { k: string | null; load: () => Promise<string> }) {
  const { data, loading, error } = useEduData(k, load);
  return <p>{loading ? "loading" : error ? "error" : (data ?? "none")}</p>;
}

describe("useEduData", () => {
  it("loads once per key, draws a key seen before at once, and drops an older key's late answer", async () => {
    const first = vi.fn(() => Promise.resolve("one"));
    dom.render(<Loaded k="t:1" load={first} />);
    expect(dom.container.textContent).toBe("loading");
    await dom.flush();
    expect(dom.container.textContent).toBe("one");
    dom.unmount();
    dom.render(<Loaded k="t:1" load={first} />);
    expect(dom.container.textContent).toBe("one");
    expect(first).toHaveBeenCalledTimes(1);

    let late!: (v: string) => void;
    dom.render(<Loaded k="t:2" load={() => new Promise((r) => (late = r))} />);
    dom.render(<Loaded k="t:3" load={() => Promise.resolve("three")} />);
    await dom.flush();
    late("two");
    await dom.flush();
    expect(dom.container.textContent).toBe("three");
    dom.render(<Loaded k={null} load={first} />);
    expect(dom.container.textContent).toBe("none");
  });

  it("reports a failure and loads again next time", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("down")).mockResolvedValueOnce("back");
    dom.render(<Loaded k="t:fail" load={load} />);
    await dom.flush();
    expect(dom.container.textContent).toBe("error");
    dom.unmount();
    dom.render(<Loaded k="t:fail" load={load} />);
    await dom.flush();
    expect(dom.container.textContent).toBe("back");
  });
});

function Kept({ path }: { path: string }) {
  return <p>{useKeepChat()(path)}</p>;
}

describe("useKeepChat", () => {
  const at = (pathname: string, search: string): RouterState => ({ pathname, searchParams: new URLSearchParams(search), params: {}, outside: false });
  const actions = { push: vi.fn(), replace: vi.fn(), back: vi.fn(), refresh: vi.fn(), prefetch: vi.fn() };
  it.each([
    ["/app", "s=c1", "/app?study=quiz:q1", "/app?s=c1&study=quiz:q1"],
    ["/app", "", "/app?study=quiz:q1", "/app?study=quiz:q1"],
    ["/app/tasks", "s=c1", "/app?study=quiz:q1", "/app?study=quiz:q1"],
    ["/app", "s=c1", "/app/learn/print/quiz/q1?print=1", "/app/learn/print/quiz/q1?print=1"],
  ])("on %s?%s, %s goes to %s", (pathname, search, path, kept) => {
    dom.render(
      <RouterProvider state={at(pathname, search)} actions={actions as never}>
        <Kept path={path} />
      </RouterProvider>,
    );
    expect(dom.container.textContent).toBe(kept);
  });
});
