// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { FactoryError, type FactoryApi } from "../core/client";
import { attachSession } from "./attach";
import { bridgeErrorText, NO_COMPUTER_TEXT, OFFLINE_TEXT } from "./errors";
import { isRemoteAddress, makeGit, NO_GITHUB, UNKNOWN_REPO } from "./git";
import { commonParent, githubRepoOf, projectFrom, statusFrom, titleFromBranch, type Project } from "./model";
import { addReviewComment, restoreReviewComments, takeReviewComments, withReviewComments } from "./comments";
import { getPendingProject, joinedProjectOf, PENDING_EVENT, setPendingProject, takePendingProject, takePendingProjectFor } from "./pending";
import { projectOfChat } from "./ProjectChip";

describe("bridgeErrorText", () => {
  it.each([
    [new FactoryError("offline", "This computer is not reachable right now."), OFFLINE_TEXT],
    [new FactoryError("no_computer", "No computer is connected."), NO_COMPUTER_TEXT],
    [new FactoryError("error", "That did not work."), "Couldn’t push."],
    [new FactoryError("unknown_repo", "This repo is not part of the project."), "Couldn’t push."],
    [new FactoryError("op_failed", "That did not work."), "Couldn’t push."],
    [new FactoryError("run_failed", "The coding agent could not start."), "Couldn’t push."],
    [new FactoryError("behind", "The remote has commits you don't have."), "The remote has commits you don't have."],
    [new Error(""), "Couldn’t push."],
    [{ code: "offline" }, OFFLINE_TEXT],
  ])("%o -> %s", (err, text) => {
    expect(bridgeErrorText(err, "Couldn’t push.")).toBe(text);
  });
});

describe("the model", () => {
  it.each([
    ["https://github.com/ada/engine.git", { owner: "ada", name: "engine" }],
    ["git@github.com:ada/engine.git", { owner: "ada", name: "engine" }],
    ["https://github.com/ada/engine", { owner: "ada", name: "engine" }],
    ["ssh://git@github.com/ada/my.repo.git", { owner: "ada", name: "my.repo" }],
    ["  git@GitHub.com:ada/engine  ", { owner: "ada", name: "engine" }],
    ["https://ada@github.com/ada/engine.git", { owner: "ada", name: "engine" }],
    ["https://gitlab.com/ada/engine.git", null],
    ["https://github.com/ada", null],
    ["https://github.com/ada/engine/tree/main", null],
    [null, null],
    // Look-alike hosts and user-info tricks: the credential must not go there.
    ["https://mirror-github.com/ada/engine.git", null],
    ["https://github.com.evil.test/ada/engine.git", null],
    ["https://evil.test/github.com/ada/engine.git", null],
    ["https://github.com@evil.test/ada/engine.git", null],
    ["https://github.com:pw@evil.test/ada/engine.git", null],
    ["https://x:token@github.com/ada/engine.git", null],
    ["https://github.com:8443/ada/engine.git", null],
    ["http://github.com/ada/engine.git", null],
    ["git@mirror-github.com:ada/engine.git", null],
    ["git@evil.test:github.com/ada/engine.git", null],
    ["ssh://git@github.com.evil.test/ada/engine.git", null],
    ["ssh://git@evil.test/github.com:ada/engine.git", null],
    ["ssh://root@github.com/ada/engine.git", null],
    ["evil.test/github.com:ada/engine", null],
    ["https://github.com/ada/%2e%2e", null],
  ])("GitHub remote %s", (url, want) => {
    expect(githubRepoOf(url)).toEqual(want);
  });

  it.each([
    ["https://github.com/ada/engine.git", true],
    ["ssh://git@github.com/ada/engine.git", true],
    ["git@github.com:ada/engine.git", true],
    ["file:///home/ada/remotes/engine.git", true],
    ["  https://gitlab.example/ada/engine  ", true],
    ["https://ada:secret@github.com/ada/engine.git", false],
    ["https://token@github.com/ada/engine.git", false],
    ["ext::sh -c touch% /tmp/pwned", false],
    ["ext::sh", false],
    ["--upload-pack=touch /tmp/pwned", false],
    ["-u", false],
    ["https://github.com/", false],
    ["http://github.com/ada/engine.git", false],
    ["github.com/ada/engine", false],
    ["../engine", false],
    ["git@github.com:ada/en gine.git", false],
    ["git@github.com:ada/engine\n.git", false],
    ["", false],
  ])("remote address %j", (url, ok) => {
    expect(isRemoteAddress(url)).toBe(ok);
  });

  it("reads the remotes of a status, or says nothing when the bridge does not list them", () => {
    expect(statusFrom({ branch: "main", remotes: [] }).remotes).toEqual([]);
    expect(statusFrom({ branch: "main", remotes: ["origin", 3, ""] }).remotes).toEqual(["origin"]);
    expect(statusFrom({ branch: "main" }).remotes).toBeNull();
  });

  it("titles a pull request from its branch and names projects after the common parent", () => {
    expect(titleFromBranch("lane/fix-the-login")).toBe("Fix the login");
    expect(titleFromBranch("feature-x")).toBe("Feature x");
    expect(commonParent(["/home/ada/work/api", "/home/ada/work/web/"])).toBe("work");
    expect(commonParent(["/a/x", "/b/y"])).toBeNull();
    expect(commonParent(["/a/x"])).toBeNull();
  });

  it("reads a status, dropping what is malformed", () => {
    const s = statusFrom({ branch: "main", ahead: 2, behind: "x", operation: "bisect", files: [{ path: "a", change: "weird", staged: true }, { change: "added" }, null] });
    expect(s).toMatchObject({ branch: "main", ahead: 2, behind: 0, operation: null, upstream: null });
    expect(s.files).toEqual([{ path: "a", change: "modified", staged: true, unstaged: false, additions: 0, deletions: 0 }]);
  });
});

describe("the pending project", () => {
  it("is taken once and tells the window when it changes", () => {
    const seen = vi.fn();
    window.addEventListener(PENDING_EVENT, seen);
    setPendingProject({ projectId: "p1", repoId: "r1" });
    expect(getPendingProject()).toEqual({ projectId: "p1", repoId: "r1" });
    expect(takePendingProject()).toEqual({ projectId: "p1", repoId: "r1" });
    expect(takePendingProject()).toBeNull();
    expect(seen).toHaveBeenCalledTimes(2);
    seen.mockClear();
    // A chat that takes it belongs to the project before the chat lists say so.
    setPendingProject({ projectId: "p2", repoId: null });
    expect(takePendingProjectFor("chat-9")).toEqual({ projectId: "p2", repoId: null });
    expect(joinedProjectOf("chat-9")).toBe("p2");
    expect(takePendingProjectFor("chat-10")).toBeNull();
    expect(joinedProjectOf("chat-10")).toBeNull();
    const p1 = projectFrom({ id: "p1", name: "One", repos: [] }) as Project;
    const p2 = projectFrom({ id: "p2", name: "Two", repos: [] }) as Project;
    const row = { chat: { sessionId: "chat-9", title: "", lastActive: null, addedAt: null }, state: "idle" as const, agents: [], subtitle: "", computerOnline: true };
    expect(projectOfChat("chat-9", [p1, p2], {}, "p2")?.id).toBe("p2");
    expect(projectOfChat("chat-9", [p1, p2], { p1: [row] }, "p2")?.id).toBe("p1");
    expect(projectOfChat("chat-9", [p1, p2], {}, null)).toBeNull();
    sessionStorage.setItem("quarn:new-chat-project", "{bad");
    expect(getPendingProject()).toBeNull();
    window.removeEventListener(PENDING_EVENT, seen);
  });
});

describe("Git over the bridge", () => {
  const local = projectFrom({ id: "p", computerId: "pc-1", repos: [{ id: "r", path: "/w/r", vcs: "git", remoteUrl: "https://github.com/ada/engine.git", defaultBranch: "main" }] }) as Project;
  const cloud = projectFrom({
    id: "c",
    computerId: "cloud",
    repos: [
      { id: "cr", path: "/cloud/r", vcs: "git", remoteUrl: "git@github.com:ada/engine.git" },
      { id: "mirror", path: "/cloud/m", vcs: "git", remoteUrl: "https://mirror-github.com/ada/engine.git" },
    ],
  }) as Project;
  const fake = (answers: Record<string, unknown> = {}) => {
    const calls: [boolean, string, Record<string, unknown>][] = [];
    const fx = {
      opOn: vi.fn(async (isCloud: boolean, name: string, params: Record<string, unknown>) => {
        calls.push([isCloud, name, params]);
        return answers[name] ?? {};
      }),
      github: {
        credential: vi.fn(async () => ({ token: "gh-tok" })),
        pulls: vi.fn(async () => [{ number: 7, title: "Lane", html_url: "u", draft: true, head: { ref: "lane/x" } }]),
        createPull: vi.fn(async () => ({ number: 8 })),
      },
    } as unknown as FactoryApi;
    return { fx, calls, git: makeGit(fx, () => [local, cloud]) };
  };

  it("names the repository's folder, fails for a repository of no project, and goes to the cloud for cloud projects", async () => {
    const { git, calls } = fake();
    await git.stage("r", ["a.ts"]);
    await expect(git.status("nope")).rejects.toMatchObject({ code: "unknown_repo", message: UNKNOWN_REPO });
    await git.pull("cr", true);
    expect(calls[0]).toEqual([false, "projects.git.stage", { files: ["a.ts"], path: "/w/r" }]);
    expect(calls[1]![0]).toBe(true);
    expect(calls[1]![2]).toEqual({ auth_header: `Authorization: Basic ${btoa("x-access-token:gh-tok")}`, rebase: true, path: "/cloud/r" });
  });

  it("sends no GitHub credential with a look-alike host's push or pull", async () => {
    const { git, calls, fx } = fake();
    await git.push("mirror");
    await git.pull("mirror");
    expect(fx.github.credential).not.toHaveBeenCalled();
    expect(calls.every(([, , params]) => !("auth_header" in params))).toBe(true);
  });

  it("finds the branch's pull request (a draft), none on the base branch, and creates one after pushing with upstream", async () => {
    const onLane = fake({ "projects.git.status": { branch: "lane/x" } });
    expect(await onLane.git.pullRequest("r")).toEqual({ number: 7, title: "Lane", url: "u", state: "draft" });
    await onLane.git.createPullRequest("r", { title: "T", body: "", draft: false });
    expect(onLane.calls.at(-1)).toEqual([false, "projects.git.push", { force: false, set_upstream: true, path: "/w/r" }]);
    expect(onLane.fx.github.createPull).toHaveBeenCalledWith("ada", "engine", { title: "T", body: "", draft: false, head: "lane/x", base: "main" });

    const onMain = fake({ "projects.git.status": { branch: "main" } });
    expect(await onMain.git.pullRequest("r")).toBeNull();
    const noRemote = makeGit(onMain.fx, () => [projectFrom({ id: "q", repos: [{ id: "n", path: "/n" }] }) as Project]);
    await expect(noRemote.pullRequest("n")).rejects.toThrow(NO_GITHUB);
  });
});

describe("a new chat joining its project", () => {
  const setUp = (project: Record<string, unknown>, worktree: () => Promise<unknown>, bridged = true) => {
    const sent: [string, ...unknown[]][] = [];
    const fx = {
      bridged,
      op: vi.fn(async (name: string, params: unknown) => {
        sent.push(["op", name, params]);
        return worktree();
      }),
      projects: {
        get: vi.fn(async () => ({ project })),
        setSessionProject: vi.fn(async (id: string, body: unknown) => void sent.push(["session", id, body])),
        recordWorktree: vi.fn(async (pid: string, id: string, body: unknown) => void sent.push(["worktree", pid, id, body])),
      },
    } as unknown as FactoryApi;
    return { fx, sent };
  };
  const local = { id: "p", computerId: "pc", repos: [{ id: "r", path: "/w/r", vcs: "git" }] };

  it("gets a worktree of its own for a Git repository on this computer, else shares the folders; the list refreshes either way", async () => {
    const refreshed = vi.fn();
    window.addEventListener("quarn:factory-refresh", refreshed);
    const ok = setUp(local, async () => ({ path: "/home/wt/r-c1", branch: "lane/c1", base: "main" }));
    expect(await attachSession(ok.fx, "c1", { projectId: "p", repoId: "r" })).toBe("worktree");
    expect(ok.sent).toEqual([
      ["op", "projects.worktree.create", { path: "/w/r", chat_id: "c1" }],
      ["session", "c1", { projectId: "p", repoId: "r", mode: "worktree" }],
      ["worktree", "p", "c1", { path: "/home/wt/r-c1", branch: "lane/c1", base: "main" }],
    ]);

    const failing = setUp(local, () => Promise.reject(new FactoryError("error", "busy")));
    expect(await attachSession(failing.fx, "c2", { projectId: "p", repoId: null })).toBe("shared");
    expect(failing.sent.at(-1)).toEqual(["session", "c2", { projectId: "p", repoId: null, mode: "shared" }]);

    const cloud = setUp({ ...local, computerId: "cloud" }, async () => ({ path: "/x" }));
    expect(await attachSession(cloud.fx, "c3", { projectId: "p", repoId: "r" })).toBe("shared");
    expect(cloud.fx.op).not.toHaveBeenCalled();
    expect(refreshed).toHaveBeenCalledTimes(3);
    window.removeEventListener("quarn:factory-refresh", refreshed);
  });
});

describe("review comments", () => {
  it("go with the next message, and come back in front when it was not sent", () => {
    addReviewComment({ path: "a.ts", line: 3, side: "new", text: " Use digits " });
    addReviewComment({ path: "b.ts", line: 9, side: "old", text: "Keep this" });
    const taken = takeReviewComments();
    expect(withReviewComments("Fix it", taken)).toBe("Fix it\n\nReview comments:\n- a.ts:3: Use digits\n- b.ts:9 (old): Keep this");
    expect(takeReviewComments()).toEqual([]);
    addReviewComment({ path: "c.ts", line: 1, side: "new", text: "Later" });
    restoreReviewComments(taken);
    expect(takeReviewComments().map((c) => c.path)).toEqual(["a.ts", "b.ts", "c.ts"]);
    expect(withReviewComments("Alone", [])).toBe("Alone");
  });
});
