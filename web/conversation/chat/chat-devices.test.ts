import { describe, expect, it } from "vitest";
import { changedSelection, pendingCalls, readSelection, removedOrigin, selectionOfEntry } from "./chat-devices";

describe("a chat's computers", () => {
  it("reads the service's selection: connected ones by when they were added, the default only when among them", () => {
    const answer = (defaultDeviceId: string | null) => ({
      devices: [
        { deviceId: "b", state: "connected", addedAt: 20 },
        { deviceId: "a", state: "connected", addedAt: 10 },
        { deviceId: "c", state: "disconnected", addedAt: 5 },
      ],
      defaultDeviceId,
    });
    expect(readSelection(answer("b"))).toEqual({ devices: ["a", "b"], defaultId: "b" });
    expect(readSelection(answer("c"))).toEqual({ devices: ["a", "b"], defaultId: "a" });
    expect(readSelection(null)).toEqual({ devices: [], defaultId: null });
  });

  it("reads a list entry's devices until the service answers", () => {
    expect(selectionOfEntry(["x", { id: "y", default: true }, { deviceId: "z", state: "disconnected" }])).toEqual({ devices: ["x", "y"], defaultId: "y" });
    expect(selectionOfEntry(undefined)).toEqual({ devices: [], defaultId: null });
  });

  it.each([
    ["connecting adds it, the first becomes the default", { devices: [], defaultId: null }, "connect", "a", { devices: ["a"], defaultId: "a" }],
    ["making one default connects it too", { devices: ["a"], defaultId: "a" }, "default", "b", { devices: ["a", "b"], defaultId: "b" }],
    ["disconnecting the default leaves the next one default", { devices: ["a", "b"], defaultId: "a" }, "disconnect", "a", { devices: ["b"], defaultId: "b" }],
  ] as const)("%s", (_what, before, change, id, after) => {
    expect(changedSelection(before, change, id)).toEqual(after);
  });

  it("applies a new chat's choices with the default first", () => {
    expect(pendingCalls({ devices: ["a", "b", "c"], defaultId: "b" })).toEqual([
      { id: "b", asDefault: true },
      { id: "a", asDefault: false },
      { id: "c", asDefault: false },
    ]);
    expect(pendingCalls({ devices: [], defaultId: null })).toEqual([]);
  });

  it.each([
    ["a computer no longer anywhere", { deviceId: "gone" }, { id: "gone", name: "Old box" }],
    ["one still among the devices", { deviceId: "d1" }, null],
    ["one known by its node id", { deviceId: "n2" }, null],
    ["one whose device was revoked", { deviceId: "d3" }, { id: "d3", name: "Old box" }],
  ])("calls the origin removed for %s", (_what, origin, want) => {
    const devices = [{ id: "d1" }, { id: "d3", revokedAt: "2026-01-01" }];
    expect(removedOrigin({ kind: "node", name: "Old box", os: null, ...origin }, devices, [{ id: "c2", node_id: "n2" }])).toEqual(want);
  });
});
