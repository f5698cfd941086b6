// @vitest-environment jsdom
// Parameters that act on arrival: taken off links the page did not write, and honoured only for
// addresses opened from outside.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { testDom } from "../../test/dom";
import { withoutActingParams } from "./paths";
import { RouterProvider, useHistoryRouter, useOpenedFromOutside, useRouter, type RouterActions } from "./router";

const dom = testDom();
const ORIGIN = "https://app.example";

describe("links lose the parameters that act", () => {
  it.each([
    ["/app?s=c1&approve=r1&choice=once", "/app?s=c1"],
    ["/app?approve=r1&approve=r2", "/app"],
    ["/app/devices?pair=AB12&x=1#h", "/app/devices?x=1#h"],
    ["/app/payments?setup_intent=seti_1&redirect_status=succeeded", "/app/payments"],
    [`${ORIGIN}/app?s=c1&approve=r1`, `${ORIGIN}/app?s=c1`],
    ["HTTPS://APP.EXAMPLE/app?notice=password_cleared", `${ORIGIN}/app`],
    ["https://other.example/app?approve=r1", "https://other.example/app?approve=r1"],
    ["/app?s=c1", "/app?s=c1"],
    ["mailto:a@b.c?approve=1", "mailto:a@b.c?approve=1"],
  ])("%s → %s", (href, want) => {
    expect(withoutActingParams(href, ORIGIN)).toBe(want);
  });
});

describe("where an address came from", () => {
  it("the address on load and pushes marked outside count as outside; the page's own pushes do not, and a replace keeps the mark", () => {
    history.replaceState(null, "", "/app?approve=r1&choice=once");
    const seen: boolean[] = [];
    let actions: RouterActions | null = null;
    function Probe() {
      actions = useRouter();
      seen.push(useOpenedFromOutside());
      return null;
    }
    function Harness() {
      const router = useHistoryRouter([{ path: "/app" }]);
      return (
        <RouterProvider state={router.state} actions={router.actions}>
          <Probe />
        </RouterProvider>
      );
    }
    dom.render(<Harness />);
    expect(seen.at(-1)).toBe(true);
    act(() => actions!.push("/app?approve=r2&choice=once"));
    expect(seen.at(-1)).toBe(false);
    act(() => actions!.replace("/app"));
    expect(seen.at(-1)).toBe(false);
    act(() => actions!.push("/app?approve=r3&choice=once", { outside: true }));
    expect(seen.at(-1)).toBe(true);
    act(() => actions!.replace("/app?s=x"));
    expect(seen.at(-1)).toBe(true);
  });
});
