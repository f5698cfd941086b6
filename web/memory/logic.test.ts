import { describe, expect, it } from "vitest";
import { ManualClock } from "../core/live/test/clock";
import { MAX_FILE_NAME } from "../kit/file-names";
import { exportFileName, readImport } from "./files";
import { moveTargets, normalisePath, readMemory, resetWordTyped, sectionBlocks, withoutHeld, factKey } from "./model";
import { applyOutcome, initialTicks, readReview, reviewCard, startsOnOpen } from "./review";
import { LatestSearch, SEARCH_DELAY_MS, type SearchOutcome } from "./search";
import { groupSkills, readSkill, readSkillTree, skillBranches, skillPatch } from "./skills";

const TODAY = new Date(2026, 2, 4);

describe("the name an export is saved under", () => {
  it.each([
    ["attachment; filename=\"plain.md\"", "plain.md"],
    ["attachment; filename=\"plain.md\"; filename*=UTF-8''Ged%C3%A4chtnis%20Ada.md", "Gedächtnis Ada.md"],
    ["attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", "passwd"],
    ["attachment; filename=\"../../secret\u0007\u001b.json\"", "secret.json"],
    ["attachment; filename=\"C:\\\\Users\\\\ada\\\\evil.md\"", "evil.md"],
    ["attachment; filename=\"CON.md\"", "quarn-memory-2026-03-04.md"],
    ["attachment; filename=\"...\"", "quarn-memory-2026-03-04.md"],
    ["attachment; filename=\"notes. \"", "notes"],
    ["attachment; filename=\"a<b>|c?.md\"", "abc.md"],
    ["attachment; filename*=UTF-8''%E0%A4%A", "quarn-memory-2026-03-04.md"],
    ["inline", "quarn-memory-2026-03-04.md"],
    [null, "quarn-memory-2026-03-04.md"],
  ])("%s", (header, name) => {
    expect(exportFileName(header, "md", TODAY)).toBe(name);
  });

  it("is bounded in length and keeps its extension", () => {
    const name = exportFileName(`attachment; filename="${"x".repeat(500)}.json"`, "json", TODAY);
    expect([...name].length).toBe(MAX_FILE_NAME);
    expect(name.endsWith("x.json")).toBe(true);
  });
});

describe("an import", () => {
  it("takes a JSON object and refuses anything else", () => {
    expect(readImport('{"facts": []}')).toEqual({ facts: [] });
    for (const text of ["# My notes\n- tea", "[1, 2]", "", "null"]) expect(readImport(text)).toBeNull();
  });
});

describe("paths", () => {
  it.each([
    ["People / Dana Smith", "people/dana-smith"],
    ["  /work//Side   projects/ ", "work/side-projects"],
    ["Travel\t plans", "travel-plans"],
    ["/ /", ""],
  ])("%s → %s", (typed, path) => {
    expect(normalisePath(typed)).toBe(path);
  });

  const { tree } = readMemory({
    tree: [
      { path: "people", name: "people", facts: [], children: [{ path: "people/dana", name: "dana", summary: "Sister", facts: ["a"], children: [{ path: "people/dana/kids", facts: [] }] }] },
      { path: "work", facts: [{ text: "b", sensitivity: "sensitive", tier: "short", until: 1_800_000_000 }], children: [] },
    ],
  });

  it("a node moves anywhere but into itself; blocks are the nodes with something in them", () => {
    expect(moveTargets(tree, "people/dana")).toEqual(["people", "work"]);
    expect(sectionBlocks(tree[0]!).map((b) => b.title)).toEqual(["dana"]);
    expect(sectionBlocks(tree[1]!).map((b) => b.title)).toEqual([""]);
    expect(tree[0]!.count).toBe(1);
    expect(tree[1]!.facts[0]).toMatchObject({ sensitivity: "sensitive", shortTerm: true, until: 1_800_000_000_000 });
  });

  it("held facts are hidden and counted out", () => {
    const shown = withoutHeld(tree, new Set([factKey("people/dana", "a")]));
    expect(shown[0]!.count).toBe(0);
    expect(shown[0]!.children[0]!.facts).toEqual([]);
  });

  it("the reset word is compared normalised, trimmed and upper-cased", () => {
    expect(resetWordTyped(" reset ", "en")).toBe(true);
    expect(resetWordTyped("Reset", "tr")).toBe(true);
    expect(resetWordTyped("RESE", "en")).toBe(false);
  });
});

describe("search as the reader types", () => {
  it("asks 300 ms after the typing stops, and only the newest answer counts", async () => {
    const clock = new ManualClock(0);
    const asked: string[] = [];
    const answers = new Map<string, (v: string[]) => void>();
    const shown: SearchOutcome<string[]>[] = [];
    const search = new LatestSearch<string[]>(
      (q) => {
        asked.push(q);
        return new Promise((ok) => answers.set(q, ok));
      },
      (o) => shown.push(o),
      clock,
    );
    search.type("te");
    await clock.advance(SEARCH_DELAY_MS - 1);
    search.type(" tea ");
    await clock.advance(SEARCH_DELAY_MS);
    expect(asked).toEqual(["tea"]);
    search.type("teas");
    await clock.advance(SEARCH_DELAY_MS);
    answers.get("teas")!(["new"]);
    answers.get("tea")!(["old"]);
    await clock.advance(0);
    expect(shown).toEqual([{ query: "teas", results: ["new"], error: null }]);
    search.type("   ");
    expect(shown.at(-1)).toEqual({ query: "", results: null, error: null });
    await clock.advance(SEARCH_DELAY_MS);
    expect(asked).toEqual(["tea", "teas"]);
  });
});

describe("skills", () => {
  const all = readSkillTree({
    tree: [
      { path: "writing", kind: "branch", children: [{ path: "writing/email", name: "Email replies", kind: "leaf", learned: true, description: "Draft replies" }] },
      { path: "notes", name: "Stand-up notes", kind: "leaf", learned: true },
      { path: "research", kind: "branch", children: [{ path: "research/web", name: "Web search", kind: "leaf", description: "Look things up" }] },
    ],
  });

  it("group by top branch, top-level ones first, searched by name, description and path", () => {
    expect(groupSkills(all, "", false).map((g) => [g.branch, g.skills.map((s) => s.name)])).toEqual([
      ["", ["Stand-up notes"]],
      ["research", ["Web search"]],
      ["writing", ["Email replies"]],
    ]);
    expect(groupSkills(all, "LOOK", false).flatMap((g) => g.skills.map((s) => s.path))).toEqual(["research/web"]);
    expect(groupSkills(all, "writing/", false).flatMap((g) => g.skills.map((s) => s.path))).toEqual(["writing/email"]);
    expect(groupSkills(all, "", true).flatMap((g) => g.skills.map((s) => s.path))).toEqual(["notes", "writing/email"]);
    expect(skillBranches(all, "writing/email")).toEqual(["research"]);
  });

  it("an edit sends only what changed, trimmed", () => {
    const skill = { name: "Email replies", description: "Draft replies", body: "Be brief." };
    expect(skillPatch(skill, { name: " Email replies ", description: "Draft replies ", body: "Be brief." })).toBeNull();
    expect(skillPatch(skill, { name: "Replies", description: "", body: "Be brief!" })).toEqual({ name: "Replies", description: "", body: "Be brief!" });
  });

  it("saved code with a verdict the page does not know reads as changed", () => {
    expect(readSkill({ path: "a", tool: { version: 2, review: { verdict: "weird" } } })?.tool).toMatchObject({ verdict: "changed", version: "2" });
  });
});

describe("the memory review", () => {
  const status = readReview({
    pending: 3,
    running: false,
    last_run: 1_700_000_000,
    review: {
      id: "r",
      proposals: [
        { id: "m", kind: "merge", source: "rules", reason: "duplicate", facts: [{ path: "p", text: "a" }], text: "a", status: "pending" },
        { id: "n", kind: "merge", source: "model", facts: ["b"], text: "b" },
        { id: "c", kind: "resolve", source: "rules", reason: "conflict", facts: ["x", "y"], text: "y" },
        { id: "z", kind: "bogus" },
      ],
    },
  });

  it("ticks only the rules' merges at first, and offers the waiting suggestions", () => {
    expect(status.proposals.map((p) => p.id)).toEqual(["m", "n", "c"]);
    expect([...initialTicks(status.proposals)]).toEqual(["m"]);
    expect(reviewCard(status)).toBe("pending");
    expect(startsOnOpen(status)).toBe(false);
    expect(startsOnOpen(readReview({ due: true }))).toBe(true);
    expect(reviewCard(readReview({ due: true, running: true }))).toBe("running");
  });

  it("counts the accepted suggestions that failed", () => {
    expect(applyOutcome(["m", "c"], { proposals: [{ id: "m", kind: "merge", status: "applied" }, { id: "c", kind: "resolve", status: "failed" }] })).toEqual({ count: 2, failed: 1 });
  });
});
