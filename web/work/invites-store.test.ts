import { beforeEach, describe, expect, it, vi } from "vitest";
import { loadInvites, parseInvites, resetInvitesStore } from "./invites-store";
import { joinLanding } from "./Invites";
import { parseCurrentOrg } from "./store";

describe("pending invites", () => {
  beforeEach(() => resetInvitesStore());

  it("reads the service's invites field by field; one without an id is left out", () => {
    expect(
      parseInvites([
        { id: "inv_1", org: { name: "Northwind", kind: "company" }, role: "admin", inviter: { name: "Ada" }, expiresAt: "2026-12-24T00:00:00Z" },
        { id: "inv_2", org: "odd", role: 7, inviter: null },
        { org: { name: "No id" } },
        "nonsense",
      ]),
    ).toEqual([
      { id: "inv_1", orgName: "Northwind", orgKind: "company", role: "admin", inviterName: "Ada", expiresAt: "2026-12-24T00:00:00Z" },
      { id: "inv_2", orgName: "", orgKind: "company", role: "member", inviterName: "", expiresAt: null },
    ]);
    expect(parseInvites({ invites: [] })).toEqual([]);
  });

  it("loads once per user unless forced, and a failure reads as none", async () => {
    const myInvites = vi.fn().mockResolvedValueOnce([{ id: "a" }]).mockRejectedValueOnce(new Error("down")).mockResolvedValue([{ id: "b" }]);
    const client = { work: { myInvites } };
    await loadInvites(client, "u1");
    await loadInvites(client, "u1");
    expect(myInvites).toHaveBeenCalledTimes(1);
    await loadInvites(client, "u1", true);
    expect(myInvites).toHaveBeenCalledTimes(2);
    await loadInvites(client, "u2");
    expect(myInvites).toHaveBeenCalledTimes(3);
  });

  it.each([
    [{ org: { id: "o", name: "Hill", kind: "school" }, membership: { role: "student" }, permissions: ["chat.personal"] }, "/app"],
    [{ org: { id: "o", name: "N", kind: "company" }, membership: { role: "viewer" }, permissions: ["knowledge.ask"] }, "/app/work/ask"],
    [{ org: { id: "o", name: "N", kind: "company" }, membership: { role: "member" }, permissions: ["chat.personal", "knowledge.ask"] }, "/app/work"],
    [{ org: null }, "/app"],
  ])("joining %j lands on %s", (answer, landing) => {
    expect(joinLanding(parseCurrentOrg(answer))).toBe(landing);
  });
});
