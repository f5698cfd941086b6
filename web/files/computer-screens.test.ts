import { describe, expect, it } from "vitest";
import { resolvedId, screenRefs, ScreenResolver, type ScreenStep } from "./computer-screens";

const ID = "f_abcdefghijklmnopqrst";
const step = (id: string, result: ScreenStep["result"], name = "computer_use"): ScreenStep => ({ id, name, status: "done", result });

describe("computer-use screenshots", () => {
  const steps = [
    step("a", { screenshotPath: "/shots/a.png" }),
    step("b", { screenshotPath: "/shots/b.png", images: ["data:image/png;base64,AAAA"] }),
    step("c", { screenshotFile: ID, screenshotPath: "/shots/c.png" }),
    step("d", { screenshotPath: "/shots/d.png" }, "browser_open"),
    step("e", { screenshotFile: "constructor" }),
    step("f", { screenshotPath: "/shots/f.png" }),
  ];

  it("asks for the steps that name a screen and have none inline, only the newest while streaming", () => {
    expect(screenRefs(steps, false)).toEqual([
      { callId: "a", fileId: null, path: "/shots/a.png" },
      { callId: "c", fileId: ID, path: null },
      { callId: "f", fileId: null, path: "/shots/f.png" },
    ]);
    expect(screenRefs(steps, true).map((r) => r.callId)).toEqual(["f"]);
  });

  it.each([
    [{ id: ID }, ID],
    [{ file: { id: ID } }, ID],
    [{ fileId: ID }, ID],
    [{ id: "../etc" }, null],
    [null, null],
  ])("reads the file of a resolve answer %j", (answer, id) => expect(resolvedId(answer)).toBe(id));

  const failing = (status: number) => Object.assign(new Error(`HTTP ${status}`), { status });
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("switches itself off after two 404s in a row or one 501, not after a 404 between answers", async () => {
    const answers: Record<string, () => Promise<unknown>> = {
      "/1": () => Promise.reject(failing(404)),
      "/2": async () => ({ id: ID }),
      "/3": () => Promise.reject(failing(404)),
      "/4": () => Promise.reject(failing(404)),
      "/5": async () => ({ id: ID }),
    };
    const asked: string[] = [];
    const r = new ScreenResolver((path) => (asked.push(path), answers[path]!()));
    for (const p of ["/1", "/2", "/3"]) {
      r.request(p);
      await settle();
    }
    expect([r.off, r.peek("/1"), r.peek("/2")]).toEqual([false, null, ID]);
    r.request("/4");
    await settle();
    r.request("/5");
    await settle();
    expect([r.off, asked]).toEqual([true, ["/1", "/2", "/3", "/4"]]);

    const once = new ScreenResolver(() => Promise.reject(failing(501)));
    once.request("/x");
    await settle();
    expect(once.off).toBe(true);
  });

  it("asks again after a failure that is not a missing file", async () => {
    let calls = 0;
    const r = new ScreenResolver(() => (++calls === 1 ? Promise.reject(failing(503)) : Promise.resolve({ id: ID })));
    r.request("/p");
    await settle();
    expect(r.peek("/p")).toBeUndefined();
    r.request("/p");
    await settle();
    expect([r.peek("/p"), calls, r.off]).toEqual([ID, 2, false]);
  });
});
