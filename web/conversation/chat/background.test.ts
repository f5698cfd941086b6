import { describe, expect, it } from "vitest";
import { chatProcesses, endingOf, type BackgroundProcess } from "./background";

describe("the chat's background commands", () => {
  it("keeps the chat's own, newest first, with times in seconds or milliseconds", () => {
    const answer = {
      running: [
        { id: "a", session_id: "c1", command: "npm run dev", started_at: 1_700_000_000 },
        { id: "b", session_id: "c2", command: "other chat", started_at: 1_700_000_500 },
        { id: "c", sessionId: "c1", command: "tail -f log", startedAt: 1_700_000_100_000 },
        { id: "d", session_id: "c1", command: "no start" },
      ],
      finished: [{ id: "e", session_id: "c1", command: "make", exit_code: 2 }],
    };
    const { running, finished } = chatProcesses(answer, "c1");
    expect(running.map((p) => p.id)).toEqual(["c", "a", "d"]);
    expect(running[1]!.startedAt).toBe(1_700_000_000_000);
    expect(finished).toEqual([{ id: "e", command: "make", startedAt: null, exitCode: 2, stoppedBy: null }]);
  });

  it.each<[Partial<BackgroundProcess>, ReturnType<typeof endingOf>]>([
    [{ stoppedBy: "user", exitCode: 143 }, { key: "stoppedByYou" }],
    [{ stoppedBy: "quarn" }, { key: "stoppedByQuarn" }],
    [{ exitCode: 0 }, { key: "done" }],
    [{ exitCode: null }, { key: "stopped" }],
    [{ exitCode: 1 }, { key: "failed", code: 1 }],
  ])("%j ended as %j", (p, ending) => {
    expect(endingOf({ id: "x", command: "x", startedAt: null, exitCode: null, stoppedBy: null, ...p })).toEqual(ending);
  });
});
