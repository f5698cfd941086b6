import { describe, expect, it } from "vitest";
import { HelperFocus, chatHref, parseHelperParam } from "./focus";

describe("the helper in the address", () => {
  it.each([
    ["run_0123456789ab:m_1", { runId: "run_0123456789ab", memberId: "m_1" }],
    ["d_build_42:coder:main", { runId: "d_build_42", memberId: "coder:main" }],
    ["run_live:task_0", { runId: "run_live", memberId: "task_0" }],
    ["run_12345:m", null],
    ["run_XYZXYZ:m", null],
    ["run_abcdef:", null],
    [`run_abcdef:${"m".repeat(201)}`, null],
    [null, null],
  ])("%s", (value, want) => {
    expect(parseHelperParam(value)).toEqual(want);
  });

  it("encodes both parts", () => {
    expect(chatHref("s 1", { runId: "run_abcdef", memberId: "a/b" })).toBe("/app?s=s%201&helper=run_abcdef%3Aa%2Fb");
  });
});

describe("focus and history", () => {
  function setup() {
    const stack = ["/app?s=c"];
    let at = 0;
    const calls: string[] = [];
    const focus = new HelperFocus({
      push: (h) => {
        stack.splice(at + 1, Infinity, h);
        at++;
        calls.push(`push ${h}`);
      },
      replace: (h) => {
        stack[at] = h;
        calls.push(`replace ${h}`);
      },
      back: () => {
        at--;
        calls.push("back");
      },
      location: () => stack[at] as string,
    });
    return { focus, calls, where: () => stack[at], go: (h: string) => ((stack[++at] = h), undefined) };
  }
  const A = { runId: "run_abcdef", memberId: "a" };
  const B = { runId: "run_abcdef", memberId: "b" };

  it("pushes on open, replaces on a move, and goes back on close", () => {
    const t = setup();
    t.focus.open("c", A, null);
    t.focus.open("c", B, A);
    t.focus.close("c");
    expect(t.calls).toEqual(["push /app?s=c&helper=run_abcdef%3Aa", "replace /app?s=c&helper=run_abcdef%3Ab", "back"]);
    expect(t.where()).toBe("/app?s=c");
  });

  it("replaces with the plain chat when history moved, or the helper came from a link", () => {
    const t = setup();
    t.focus.open("c", A, null);
    t.go("/app?s=c&helper=run_abcdef%3Ab");
    t.focus.close("c");
    const linked = setup();
    linked.focus.close("c");
    expect([t.calls.at(-1), linked.calls]).toEqual(["replace /app?s=c", ["replace /app?s=c"]]);
  });
});
