// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { testDom } from "../../test/dom";
import { EventBus, realTimers } from "../../core/live";
import { useOpenAsks, useSwarmLive, type OpenAsks, type SwarmLiveHandlers } from "./open-asks";

const ASK = { request_id: "q1", kind: "question", swarm_run_id: "run_1", member_id: "m_1" };

const dom = testDom();

describe("hooks", () => {
  it("useSwarmLive hands the live helper events to the latest handlers while mounted", () => {
    const events = new EventBus();
    const seen: unknown[][] = [];
    const handlers = (tag: string): SwarmLiveHandlers => ({
      event: (...a) => void seen.push([tag, "event", ...a]),
      ask: (...a) => void seen.push([tag, "ask", ...a]),
      askDone: (...a) => void seen.push([tag, "done", ...a]),
      reopened: () => void seen.push([tag, "reopened"]),
    });
    function Live({ tag }: { tag: string }) {
      useSwarmLive({ events }, handlers(tag));
      return null;
    }
    dom.render(<Live tag="a" />);
    dom.render(<Live tag="b" />);
    events.dispatch("swarm.event", { sessionId: "s1", event: { type: "subagent.text", delta: "hi" } });
    events.dispatch("swarm.ask", { sessionId: "s1", ask: ASK });
    events.dispatch("swarm.ask.done", { sessionId: "s1", requestId: "q1", outcome: "answered" });
    events.opened({ reconnect: true, downMs: 5 });
    dom.unmount();
    events.dispatch("swarm.ask", { sessionId: "s2", ask: ASK });
    expect(seen).toEqual([
      ["b", "event", "s1", "subagent.text", { type: "subagent.text", delta: "hi" }],
      ["b", "ask", "s1", { path: [], ...ASK, session_id: "s1" }],
      ["b", "done", "s1", { requestId: "q1", outcome: "answered", choice: null, via: null }],
      ["b", "reopened"],
    ]);
    expect(events.listenerCount("swarm.ask")).toBe(0);
  });

  it("useOpenAsks shows live questions, and nothing without a client", async () => {
    const events = new EventBus();
    const client = { events, timers: realTimers, swarm: { asks: async () => ({ asks: [] }) } } as unknown as Parameters<typeof useOpenAsks>[0];
    const shown: OpenAsks[] = [];
    function View({ withClient }: { withClient: boolean }) {
      shown.push(useOpenAsks(withClient ? client : null));
      return null;
    }
    dom.render(<View withClient={false} />);
    expect(shown.at(-1)?.size).toBe(0);
    dom.unmount();
    dom.render(<View withClient />);
    await dom.flush();
    act(() => events.dispatch("swarm.ask", { sessionId: "s1", ask: ASK }));
    expect(shown.at(-1)?.get("s1")?.map((a) => a.request_id)).toEqual(["q1"]);
    dom.unmount();
    expect(events.listenerCount("swarm.ask")).toBe(0);
  });
});
