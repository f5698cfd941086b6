import { describe, expect, it } from "vitest";
import { isValidFolderName, parseFolderInput, projectState, readRecent, rememberRecent, resolveFolder, samePath, sortProjects } from "./folders";
import type { ChatState, ProjectChatRow } from "../model";

describe("parseFolderInput", () => {
  const repo = { kind: "github", url: "https://github.com/ada/engine", owner: "ada", name: "engine" };
  it.each([
    ["", { kind: "empty" }],
    ['  "  "  ', { kind: "empty" }],
    ["git@github.com:ada/engine.git", { ...repo, source: "ssh" }],
    ["ssh://git@github.com/ada/engine", { ...repo, source: "ssh" }],
    ["https://github.com/ada/engine.git", { ...repo, source: "url" }],
    ["www.github.com/ada/engine/tree/main", { ...repo, source: "url" }],
    ["ada/engine", { ...repo, source: "shorthand" }],
    ["git@gitlab.com:ada/engine.git", { kind: "other-host", host: "gitlab.com" }],
    ["https://gitlab.com/ada/engine", { kind: "other-host", host: "gitlab.com" }],
    ["'/home/ada/dev/'", { kind: "path", path: "/home/ada/dev" }],
    ["~", { kind: "path", path: "~" }],
    ["~/dev//", { kind: "path", path: "~/dev" }],
    ["/", { kind: "path", path: "/" }],
    ["//", { kind: "path", path: "/" }],
    ["C:\\", { kind: "path", path: "C:\\" }],
    ["C:\\Users\\ada\\", { kind: "path", path: "C:\\Users\\ada" }],
    ["file:///home/ada/my%20app/", { kind: "path", path: "/home/ada/my app" }],
    ["file:///", { kind: "path", path: "/" }],
    ["file:///C:/dev/", { kind: "path", path: "C:/dev" }],
    ["../engine", { kind: "invalid" }],
    ["./engine", { kind: "invalid" }],
    ["/home/ada/../../etc", { kind: "invalid" }],
    ["file:///a/../b", { kind: "invalid" }],
    ["file:///home/ada/%2e%2e/%2e%2e", { kind: "invalid" }],
    ["engine", { kind: "invalid" }],
    ["just some words", { kind: "invalid" }],
  ])("%j", (input, expected) => {
    expect(parseFolderInput(input)).toEqual(expected);
  });

  it("gives an SSH remote and a web address of one repository the same repository", () => {
    const a = parseFolderInput("git@github.com:Ada/Engine.git");
    const b = parseFolderInput("https://github.com/Ada/Engine");
    expect({ ...a, source: null }).toEqual({ ...b, source: null });
  });
});

it.each([
  ["my-app", true],
  ["x".repeat(100), true],
  ["x".repeat(101), false],
  ["", false],
  [".", false],
  ["..", false],
  [" app", false],
  ["app ", false],
  ...[..."/\\:*?\"<>|\0"].map((c) => [`a${c}b`, false] as [string, boolean]),
])("isValidFolderName(%j) is %s", (name, ok) => {
  expect(isValidFolderName(name)).toBe(ok);
});

it("keeps at most eight recent folders, newest first, without repeats", () => {
  const store = new Map<string, string>();
  const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
  for (let i = 1; i <= 9; i++) rememberRecent(storage, `/p${i}`);
  expect(readRecent(storage)).toEqual(["/p9", "/p8", "/p7", "/p6", "/p5", "/p4", "/p3", "/p2"]);
  rememberRecent(storage, "/p5");
  expect(readRecent(storage).slice(0, 2)).toEqual(["/p5", "/p9"]);
  expect(readRecent(storage)).toHaveLength(8);
});

it("compares paths after expanding the home folder and dropping trailing separators", () => {
  expect(samePath("~/dev/app/", "/home/ada/dev/app", "/home/ada")).toBe(true);
  expect(samePath("~/dev/app", "/home/ada/dev/other", "/home/ada")).toBe(false);
});

describe("project order", () => {
  const row = (state: ChatState, lastActive: string): ProjectChatRow => ({ chat: { sessionId: state + lastActive, title: "", lastActive, addedAt: null }, state, agents: [], subtitle: "", computerOnline: true });
  it("takes the most urgent state of its chats, sleeping without chats", () => {
    expect(projectState([])).toBe("sleeping");
    expect(projectState([row("done", "1"), row("error", "2"), row("idle", "3")])).toBe("error");
    expect(projectState([row("working", "1"), row("waiting", "2")])).toBe("waiting");
  });
  it("puts projects by state, then latest activity", () => {
    const projects = [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }];
    const rows = { a: [row("done", "2026-01-01")], b: [row("waiting", "2025-01-01")], c: [row("done", "2026-02-01")] };
    expect(sortProjects(projects, rows).map((p) => p.id)).toEqual(["b", "c", "a", "d"]);
  });
});

describe("resolveFolder", () => {
  const home = "/home/ada";
  it.each([
    ["~/dev", home, { ok: true, path: "/home/ada/dev", shown: "~/dev" }],
    ["~/dev/..", home, { ok: true, path: "/home/ada", shown: "~" }],
    ["'~/dev/./app/'", home, { ok: true, path: "/home/ada/dev/app", shown: "~/dev/app" }],
    ["/home/ada/work//x/", home, { ok: true, path: "/home/ada/work/x", shown: "~/work/x" }],
    ["file:///home/ada/a/../b", home, { ok: true, path: "/home/ada/b", shown: "~/b" }],
    ["file:///home/ada/my%20app", home, { ok: true, path: "/home/ada/my app", shown: "~/my app" }],
    ["~/dev", null, { ok: true, path: "~/dev", shown: "~/dev" }],
    // Ways out of the home: the parent of the home, a sibling that starts like it, the root.
    ["~/dev/../..", home, { ok: false, reason: "outside" }],
    ["~/dev/../..", null, { ok: false, reason: "outside" }],
    ["~/../bob", home, { ok: false, reason: "outside" }],
    ["/home/ada2", home, { ok: false, reason: "outside" }],
    ["/home/ada/../../etc", home, { ok: false, reason: "outside" }],
    ["file:///a/../b", home, { ok: false, reason: "outside" }],
    ["/", home, { ok: false, reason: "outside" }],
    ["/srv/code", null, { ok: false, reason: "outside" }],
    ["/..", home, { ok: false, reason: "invalid" }],
    ["dev", home, { ok: false, reason: "invalid" }],
    ["../dev", home, { ok: false, reason: "invalid" }],
    ["file://evil.test/home/ada", home, { ok: false, reason: "invalid" }],
    ["", home, { ok: false, reason: "invalid" }],
  ])("%j in %s", (input, h, expected) => {
    expect(resolveFolder(input, h)).toEqual(expected);
  });
});
