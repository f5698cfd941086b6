// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import org from "../locales/en/app/work.org.json";
import { testDom } from "../test/dom";
import { AppContext, type AppContextValue, type EventHandler } from "../core/session/context";
import { WorkProvider, useWork } from "./context";
import { parseCurrentOrg } from "./store";

const dom = testDom({ messages: { app: { work: { org } } } });

function fakeApp(work: Record<string, ReturnType<typeof vi.fn>>) {
  const reconnects: (() => void)[] = [];
  const prefixed: { prefix: string; fn: EventHandler }[] = [];
  const app = {
    client: { work },
    user: { id: "u1" },
    toast: vi.fn(),
    onReconnect: (fn: () => void) => (reconnects.push(fn), () => {}),
    onEventPrefix: (prefix: string, fn: EventHandler) => (prefixed.push({ prefix, fn }), () => {}),
  } as unknown as AppContextValue;
  const publish = (kind: string) => prefixed.filter((p) => kind.startsWith(p.prefix)).forEach((p) => p.fn({}, kind));
  return { app, reconnect: () => reconnects.forEach((fn) => fn()), publish };
}

function Probe() {
  const w = useWork();
  return <p data-probe>{`${w.pendingApprovals}|${w.who("u1")}|${w.who("u2")}|${w.who("agt")}|${w.who("nobody")}|${w.groups.get("g1") ?? "-"}`}</p>;
}
const text = () => document.querySelector("[data-probe]")?.textContent;

describe("the work context", () => {
  it("counts pending approvals on start, after a reconnection and on organisation approval events; names people", async () => {
    let pending = 1;
    const work = {
      approvals: vi.fn(async () => Array.from({ length: pending }, (_, i) => ({ id: i }))),
      members: vi.fn(async () => [{ userId: "u1", name: "Ada" }, { userId: "u2", name: "Grace" }]),
      groups: vi.fn(async () => [{ id: "g1", name: "Everyone" }]),
      agents: vi.fn(async () => [{ id: "agt", name: "Finance helper" }]),
    };
    const { app, reconnect, publish } = fakeApp(work);
    const cur = parseCurrentOrg({ org: { id: "o", name: "N" }, membership: { role: "owner" }, permissions: ["chat.personal", "members.read"] })!;
    await act(async () =>
      dom.render(
        <AppContext.Provider value={app}>
          <WorkProvider cur={cur}>
            <Probe />
          </WorkProvider>
        </AppContext.Provider>,
      ),
    );
    expect(text()).toBe("1|You|Grace|Finance helper|Someone|Everyone");
    expect(work.approvals).toHaveBeenCalledWith({ status: "pending" });

    pending = 2;
    await act(async () => reconnect());
    expect(text()?.startsWith("2|")).toBe(true);
    pending = 3;
    await act(async () => publish("org_approval.created"));
    expect(text()?.startsWith("3|")).toBe(true);
    await act(async () => publish("payment"));
    expect(work.approvals).toHaveBeenCalledTimes(3);
  });

  it("asks nothing it may not read, and failures leave empty lists", async () => {
    const down = async () => Promise.reject(new Error("down"));
    const work = { approvals: vi.fn(down), members: vi.fn(), groups: vi.fn(), agents: vi.fn(down) };
    const { app } = fakeApp(work);
    const cur = parseCurrentOrg({ org: { id: "o" }, membership: { role: "member" }, permissions: ["chat.personal", "knowledge.ask"] })!;
    await act(async () =>
      dom.render(
        <AppContext.Provider value={app}>
          <WorkProvider cur={cur}>
            <Probe />
          </WorkProvider>
        </AppContext.Provider>,
      ),
    );
    expect(text()).toBe("0|You|Someone|Someone|Someone|-");
    expect([work.approvals, work.members, work.groups, work.agents].map((f) => f.mock.calls.length)).toEqual([1, 0, 0, 1]);
  });

  it("useWork outside the provider says so", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => dom.render(<Probe />)).toThrow("useWork outside WorkProvider");
    errors.mockRestore();
  });
});
