import { describe, expect, it } from "vitest";
import { groupTree } from "./Groups";
import { memberList, type MemberRow } from "./Members";

const person = (name: string, email = "", kind: MemberRow["kind"] = "person"): MemberRow => ({ userId: name, name, email, kind, role: "member", status: "active" });

describe("the member list", () => {
  const all = [person("Zed", "z@x.io"), person("Helper", "", "agent"), person("ada", "ADA@x.io"), person("Bot", "", "agent"), person("Bea", "bea@y.io")];
  it.each<[string, string[]]>([
    ["", ["ada", "Bea", "Zed", "Bot", "Helper"]],
    ["  X.IO ", ["ada", "Zed"]],
    ["bo", ["Bot"]],
    ["nobody", []],
  ])("search %j: people first, then agents, each by name", (q, want) => expect(memberList(all, q).map((m) => m.name)).toEqual(want));
});

describe("the group tree", () => {
  const g = (id: string, name: string, parentId: string | null = null) => ({ id, name, parentId, memberIds: [], externalId: null });
  it("children sorted by name under their parent; an unknown parent makes a root; a loop is drawn once, none left out", () => {
    const tree = groupTree([g("s", "Sales"), g("n", "Nordics", "e"), g("e", "EMEA", "s"), g("a", "Americas", "s"), g("o", "Orphan", "gone"), g("x", "Loop1", "y"), g("y", "Loop2", "x")]);
    expect(tree.map((r) => `${"-".repeat(r.depth)}${r.group.name}`)).toEqual(["Orphan", "Sales", "-Americas", "-EMEA", "--Nordics", "Loop1", "-Loop2"]);
  });
});
