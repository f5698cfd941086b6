// Conversations, memory, workspaces, files and live views against the local service: what each
// method sends, and the answers they merge, cache or bend.

import { describe, expect, it } from "vitest";
import type { AmbrelClient } from "../client";
import { NO_WAKE_HEADER } from "../client";
import { answeredByRealRoutes, expected, row, sentBy, type Row, type RunningService, signedInClient, withSignedInClient } from "./test-kit";
import { UNREADABLE_RECORD } from "../../schemas/history";

let svc: RunningService;
let client: AmbrelClient;

withSignedInClient((s, c) => {
  svc = s;
  client = c;
});

const S = "/u/api/sessions";
const C = "/u/ambrel-cloud/sessions";
const M = "/u/ambrel-cloud/memory";
const K = "/u/ambrel-cloud/skills";
const F = "/u/ambrel-cloud/files";
const ID = "s 1/x";
const ENC = "s%201%2Fx";

const rows: Row[] = [
  row("instanceSessions", (c) => c.instanceSessions(), `GET edge ${S}`, { query: [["limit", "50"]] }),
  row("controlSessions", (c) => c.controlSessions(900, "d1", "w1"), "GET api /v1/sessions", { query: [["limit", "500"], ["device", "d1"], ["workspace", "w1"]] }),
  row("controlSessions low", (c) => c.controlSessions(0), "GET api /v1/sessions", { query: [["limit", "1"]] }),
  row("searchSessions", (c) => c.searchSessions("a&b"), `GET edge ${S}/search`, { query: [["q", "a&b"], ["limit", "20"]] }),
  row("session", (c) => c.session(ID), `GET edge ${S}/${ENC}`),
  row("createSession", (c) => c.createSession("T"), `POST edge ${S}`, { body: { title: "T" } }),
  row("createSession untitled", (c) => c.createSession(), `POST edge ${S}`, { body: {} }),
  row("deleteSession", (c) => c.deleteSession(ID, { keepalive: true }), `DELETE edge ${S}/${ENC}`),
  row("pinSession", (c) => c.pinSession("s", true), `PATCH edge ${S}/s`, { body: { pinned: true } }),
  row("archiveSession", (c) => c.archiveSession("s", false), `PATCH edge ${S}/s`, { body: { archived: false } }),
  row("renameSession", (c) => c.renameSession("s", "New"), `PATCH edge ${S}/s`, { body: { title: "New" } }),
  row("archivedSessions", (c) => c.archivedSessions(), `GET edge ${C}/archived`),
  row("sessionState", (c) => c.sessionState(ID).catch(() => null), `GET edge ${C}/${ENC}/state`),
  row("messages", (c) => c.messages("s"), `GET edge ${S}/s/messages`, { query: [["inline_images", "false"], ["include_compacted", "true"]] }),
  row("messagesPage", (c) => c.messagesPage("s", { limit: 30, offset: 60 }), `GET edge ${S}/s/messages`, {
    query: [["inline_images", "false"], ["include_compacted", "true"], ["limit", "30"], ["order", "latest"], ["offset", "60"]],
  }),
  row("sessionRuns", (c) => c.sessionRuns("s"), `GET edge ${C}/s/runs`),
  row("toolOutput", (c) => c.toolOutput({ sessionId: "s", messageId: "m 1" }), `GET edge ${C}/s/tool-output/m%201`),
  row("sendMessage", (c) => c.sendMessage("s", "hi", { attachments: [], metadata: {} }), `POST edge ${C}/s/messages`, { body: { message: "hi" } }),
  row("sendMessage extras", (c) => c.sendMessage("s", "hi", { attachments: [{ id: "f" }], metadata: { k: 1 } }), `POST edge ${C}/s/messages`, {
    body: { message: "hi", attachments: [{ id: "f" }], metadata: { k: 1 } },
  }),
  row("resumeSession", (c) => c.resumeSession("s"), `POST edge ${C}/s/resume`, { body: {} }),
  row("setSessionOrigin", (c) => c.setSessionOrigin("s", { kind: "desk" }), `PUT edge ${C}/s/meta`, { body: { origin: { kind: "desk" } } }),
  row("inheritSession", (c) => c.inheritSession("s", "old"), "PUT api /v1/sessions/s/inherit", { body: { from: "old" } }),
  row("rewindSession", (c) => c.rewindSession("s", "m1"), `POST edge ${C}/s/rewind`, { body: { message_id: "m1" } }),
  row("branchSession title", (c) => c.branchSession("s", "m1", "Fork"), `POST edge ${C}/s/branch`, { body: { message_id: "m1", title: "Fork" } }),
  row("branchSession through", (c) => c.branchSession("s", "m1", { through: true }), `POST edge ${C}/s/branch`, { body: { message_id: "m1", through: true } }),
  row("sessionDevices", (c) => c.sessionDevices("s"), `GET edge ${C}/s/devices`),
  row("connectSessionDevice", (c) => c.connectSessionDevice("s", "d 1"), `PUT edge ${C}/s/devices/d%201`, { body: {} }),
  row("connectSessionDevice default", (c) => c.connectSessionDevice("s", "d", { default: true }), `PUT edge ${C}/s/devices/d`, { body: { default: true } }),
  row("disconnectSessionDevice", (c) => c.disconnectSessionDevice("s", "d"), `DELETE edge ${C}/s/devices/d`),
  row("backgroundProcesses", (c) => c.backgroundProcesses(), "GET edge /u/ambrel-cloud/background"),
  row("backgroundTasks", (c) => c.backgroundTasks(), "GET edge /u/ambrel-cloud/background"),
  row("stopBackgroundProcess", (c) => c.stopBackgroundProcess("p"), "POST edge /u/ambrel-cloud/background/p/stop", { body: {} }),
  row("stopRun", (c) => c.stopRun("r 1"), "POST edge /u/v1/runs/r%201/stop", { body: {} }),
  row("steerRun", (c) => c.steerRun("r", "left"), "POST edge /u/v1/runs/r/steer", { body: { text: "left" } }),
  row("interruptRun", (c) => c.interruptRun("r"), "POST edge /u/v1/runs/r/interrupt", { body: {} }),
  row("answerApproval bare", (c) => c.answerApproval("r", "once"), "POST edge /u/v1/runs/r/approval", { body: { choice: "once" } }),
  row("answerApproval full", (c) => c.answerApproval("r", "deny", "q1", 3, "x".repeat(2_500)), "POST edge /u/v1/runs/r/approval", {
    body: { choice: "deny", request_id: "q1", execution_generation: 3, reason: "x".repeat(2_000) },
  }),
  row("respondApproval", (c) => c.respondApproval("r", "always", "q1", 0), "POST edge /u/v1/runs/r/approval", {
    body: { choice: "always", request_id: "q1", execution_generation: 0 },
  }),
  row("sessionApprovals", (c) => c.sessionApprovals("s"), `GET edge ${C}/s/approvals`),
  row("approvalState", (c) => c.approvalState("s"), "GET edge /u/ambrel-cloud/approvals", { query: [["session", "s"]] }),
  row("approvalState all", (c) => c.approvalState(), "GET edge /u/ambrel-cloud/approvals"),
  row("setSessionApprovalMode", (c) => c.setSessionApprovalMode("s", "ask"), `PUT edge ${C}/s/approval-mode`, { body: { mode: "ask" } }),
  row("sessionChanges", (c) => c.sessionChanges("s"), `GET edge ${C}/s/changes`),
  row("changeDiff", (c) => c.changeDiff("s", "c1", "src/a b.ts"), `GET edge ${C}/s/changes/c1/diff`, { query: [["path", "src/a b.ts"]] }),
  row("undoChange", (c) => c.undoChange("s", "c1"), `POST edge ${C}/s/changes/c1/undo`, { body: {} }),
  row("redoChange", (c) => c.redoChange("s", "c1", { force: true }), `POST edge ${C}/s/changes/c1/redo`, { body: { force: true } }),
  row("answerTimer", (c) => c.answerTimer("s"), `GET edge ${C}/s/answer-timer`),
  row("holdAnswerTimer", (c) => c.holdAnswerTimer("s", [], {}), `POST edge ${C}/s/answer-timer`, { body: { hold: true } }),
  row("holdAnswerTimer ids", (c) => c.holdAnswerTimer("s", ["q1"], { mode: "all" }), `POST edge ${C}/s/answer-timer`, { body: { hold: true, ids: ["q1"], mode: "all" } }),
  row("setAnswerTimer", (c) => c.setAnswerTimer("s", { seconds: 30 }), `PUT edge ${C}/s/answer-timer`, { body: { seconds: 30 } }),
  row("setAnswerTimer global", (c) => c.setAnswerTimer(null, { seconds: 30 }), "PUT edge /u/ambrel-cloud/answer-timer", { body: { seconds: 30 } }),
  row("sessionModel", (c) => c.sessionModel("s"), `GET edge ${C}/s/model`),
  row("sessionModel global", (c) => c.sessionModel(), "GET edge /u/ambrel-cloud/model"),
  row("setSessionModel", (c) => c.setSessionModel("s", "fast"), `PUT edge ${C}/s/model`, { body: { tier: "fast" } }),
  row("sessionContext", (c) => c.sessionContext("s"), `GET edge ${C}/s/context`, { headers: { [NO_WAKE_HEADER]: "1" } }),
  row("setSessionCompactionLimit", (c) => c.setSessionCompactionLimit("s", 9000), `PUT edge ${C}/s/context`, { body: { compact_at_tokens: 9000 } }),

  row("memory", (c) => c.memory(), `GET edge ${M}`),
  row("memoryNode", (c) => c.memoryNode("work/a b"), `GET edge ${M}/node`, { query: [["path", "work/a b"]] }),
  row("deleteMemoryNode", (c) => c.deleteMemoryNode("work"), `DELETE edge ${M}/node`, { query: [["path", "work"]] }),
  row("memorySearch", (c) => c.memorySearch("cats"), `GET edge ${M}/search`, { query: [["q", "cats"]] }),
  row("addMemoryFact", (c) => c.addMemoryFact("p", "t"), `POST edge ${M}/fact`, { body: { path: "p", text: "t" } }),
  row("editMemoryFact", (c) => c.editMemoryFact("p", "t", "u"), `PATCH edge ${M}/fact`, { body: { path: "p", text: "t", new_text: "u" } }),
  row("deleteMemoryFact", (c) => c.deleteMemoryFact("p", "t", { headers: { "x-extra": "1" } }), `DELETE edge ${M}/fact`, {
    body: { path: "p", text: "t" },
    headers: { "x-extra": "1" },
  }),
  row("setMemoryFactMeta", (c) => c.setMemoryFactMeta("p", "t", { pinned: true }), `PATCH edge ${M}/fact/meta`, { body: { path: "p", text: "t", pinned: true } }),
  row("moveMemoryFact", (c) => c.moveMemoryFact("p", "t", "q"), `POST edge ${M}/fact/move`, { body: { path: "p", text: "t", to_path: "q" } }),
  row("setMemorySummary", (c) => c.setMemorySummary("p", "sum"), `PATCH edge ${M}/node`, { body: { path: "p", summary: "sum" } }),
  row("moveMemoryNode", (c) => c.moveMemoryNode("p", "q"), `POST edge ${M}/move`, { body: { path: "p", to_path: "q" } }),
  row("mergeMemoryNode", (c) => c.mergeMemoryNode("p", "q"), `POST edge ${M}/merge`, { body: { path: "p", into: "q" } }),
  row("memoryArchive", (c) => c.memoryArchive(), `GET edge ${M}/archive`),
  row("restoreArchivedFact", (c) => c.restoreArchivedFact("a"), `POST edge ${M}/archive/restore`, { body: { id: "a" } }),
  row("deleteArchivedFact", (c) => c.deleteArchivedFact("a"), `DELETE edge ${M}/archive`, { body: { id: "a" } }),
  row("exportMemory", (c) => c.exportMemory("md"), `GET edge ${M}/export`, { query: [["format", "md"]] }),
  row("importMemory", (c) => c.importMemory({ facts: [] }), `POST edge ${M}/import`, { body: { facts: [] } }),
  row("memoryReview", (c) => c.memoryReview(), `GET edge ${M}/review`),
  row("startMemoryReview", (c) => c.startMemoryReview(), `POST edge ${M}/review`, { body: {} }),
  row("applyMemoryReview", (c) => c.applyMemoryReview(["a"]), `POST edge ${M}/review/apply`, { body: { approve: ["a"], dismiss: [] } }),
  row("snoozeMemoryReview", (c) => c.snoozeMemoryReview(), `POST edge ${M}/review/snooze`, { body: { days: 30 } }),
  row("swapMemoryReview", (c) => c.swapMemoryReview("a"), `POST edge ${M}/review/swap`, { body: { id: "a" } }),
  row("resetMemory", (c) => c.resetMemory("all"), `POST edge ${M}/reset`, { body: { scope: "all", confirm: "RESET" } }),
  row("undoMemoryReset", (c) => c.undoMemoryReset("r"), `POST edge ${M}/reset/undo`, { body: { id: "r" } }),
  row("skillsTree", (c) => c.skillsTree(), `GET edge ${K}/tree`),
  row("skillLeaf", (c) => c.skillLeaf("a/b"), `GET edge ${K}/leaf`, { query: [["path", "a/b"]] }),
  row("deleteSkillLeaf", (c) => c.deleteSkillLeaf("a/b"), `DELETE edge ${K}/leaf`, { query: [["path", "a/b"]] }),
  row("updateSkillLeaf", (c) => c.updateSkillLeaf("a", { body: "x" }), `PATCH edge ${K}/leaf`, { body: { path: "a", body: "x" } }),
  row("moveSkillLeaf", (c) => c.moveSkillLeaf("a", "b"), `POST edge ${K}/move`, { body: { path: "a", to_path: "b" } }),
  row("revertSkillLeaf", (c) => c.revertSkillLeaf("a"), `POST edge ${K}/revert`, { body: { path: "a" } }),
  row("lockSkillLeaf", (c) => c.lockSkillLeaf("a", true), `POST edge ${K}/lock`, { body: { path: "a", locked: true } }),

  row("workspaces", (c) => c.workspaces(), "GET api /v1/workspaces"),
  row("workspaces archived", (c) => c.workspaces({ archived: true }), "GET api /v1/workspaces", { query: [["archived", "1"]] }),
  row("workspace", (c) => c.workspace(ID), `GET api /v1/workspaces/${ENC}`),
  row("createWorkspace", (c) => c.createWorkspace({ name: "W" }), "POST api /v1/workspaces", { body: { name: "W" } }),
  row("updateWorkspace", (c) => c.updateWorkspace("w", { name: "V" }), "PATCH api /v1/workspaces/w", { body: { name: "V" } }),
  row("deleteWorkspace", (c) => c.deleteWorkspace("w"), "DELETE api /v1/workspaces/w"),
  row("setWorkspaceBrief", (c) => c.setWorkspaceBrief("w", "b", 4), "PUT api /v1/workspaces/w/brief", { body: { brief: "b", expectedVersion: 4 } }),
  row("setWorkspaceBrief unversioned", (c) => c.setWorkspaceBrief("w", "b"), "PUT api /v1/workspaces/w/brief", { body: { brief: "b" } }),
  row("revertWorkspaceBrief", (c) => c.revertWorkspaceBrief("w", 2).catch(() => null), "POST api /v1/workspaces/w/brief/revert", { body: { version: 2 } }),
  row("workspaceBriefVersions", (c) => c.workspaceBriefVersions("w").catch(() => null), "GET api /v1/workspaces/w/brief/versions"),
  row("setSessionWorkspace", (c) => c.setSessionWorkspace("s", "w"), "PUT api /v1/sessions/s/workspace", { body: { workspaceId: "w" } }),
  row("workspaceSuggestions", (c) => c.workspaceSuggestions("s"), "GET api /v1/workspace-suggestions", { query: [["session", "s"]] }),
  row("acceptWorkspaceSuggestion", (c) => c.acceptWorkspaceSuggestion("g"), "POST api /v1/workspace-suggestions/g/accept", { body: {} }),
  row("dismissWorkspaceSuggestion", (c) => c.dismissWorkspaceSuggestion("g"), "POST api /v1/workspace-suggestions/g/dismiss", { body: {} }),

  row("fileMeta", (c) => c.fileMeta("f_1"), `GET edge ${F}/f_1/meta`),
  row("listFiles", (c) => c.listFiles(), `GET edge ${F}`),
  row("listFilesPage", (c) => c.listFilesPage({ sessionId: "s", direction: "in", q: "  cat ", kinds: ["image", "pdf"], before: 10, beforeId: "f_2", limit: 5 }), `GET edge ${F}`, {
    query: [["session", "s"], ["direction", "in"], ["q", "cat"], ["kind", "image,pdf"], ["before", "10"], ["beforeId", "f_2"], ["limit", "5"]],
  }),
  row("listFilesPage beforeId alone", (c) => c.listFilesPage({ beforeId: "f_2", q: "x".repeat(300) }), `GET edge ${F}`, { query: [["q", "x".repeat(200)]] }),
  row("deleteFile", (c) => c.deleteFile("f_1"), `DELETE edge ${F}/f_1`),
  row("restoreFile", (c) => c.restoreFile("f_1"), `POST edge ${F}/f_1/restore`, { body: {} }),
  row("createFileLink", (c) => c.createFileLink("f_1"), `POST edge ${F}/f_1/links`, { body: {} }),
  row("createFileLink days", (c) => c.createFileLink("f_1", { expiresInDays: 7 }), `POST edge ${F}/f_1/links`, { body: { expiresInDays: 7 } }),
  row("listFileLinks", (c) => c.listFileLinks("f_1"), `GET edge ${F}/f_1/links`),
  row("listFileLinks all", (c) => c.listFileLinks(), `GET edge ${F}/links`),
  row("revokeFileLink", (c) => c.revokeFileLink("l"), `DELETE edge ${F}/links/l`),
  row("resolveFile", (c) => c.resolveFile("/a.txt"), `POST edge ${F}/resolve`, { body: { path: "/a.txt" } }),
  row("fetchFile width", (c) => c.fetchFile("f_1", { width: 0.2 }), `GET edge ${F}/f_1/img`, { query: [["w", "1"]] }),
  row("fetchFile thumb", (c) => c.fetchFile("f_1", { thumb: true, download: true }), `GET edge ${F}/f_1/thumb`),
  row("fetchFile preview", (c) => c.fetchFile("f_1", { preview: true }), `GET edge ${F}/f_1/preview`),
  row("fetchFile download", (c) => c.fetchFile("f_1", { download: true, headers: { range: "bytes=0-1" } }), `GET edge ${F}/f_1`, {
    query: [["download", "1"]],
    headers: { range: "bytes=0-1" },
  }),
  row("mediaUrl", (c) => c.mediaUrl("out/a.mp4"), "POST edge /u/edge/media-url", { body: { path: "out/a.mp4" } }),
  row("mediaJob", (c) => c.mediaJob("j"), `GET edge ${F}/media/j`),
  row("titleCard", (c) => c.titleCard("j"), `GET edge ${F}/media/j`),
  row("cancelMediaJob", (c) => c.cancelMediaJob("j"), `DELETE edge ${F}/media/j`),
  row("titleCardImage", (c) => c.titleCardImage("j"), `GET edge ${F}/media/j/image`),

  row("browserInput", (c) => c.browserInput({ type: "key", key: "a" }).catch(() => null), "POST edge /u/ambrel-cloud/browser/input", { body: { type: "key", key: "a" } }),
  row("releaseBrowserTab", (c) => c.releaseBrowserTab("t"), "POST edge /u/ambrel-cloud/browser/tabs/t/release", { body: {} }),
  row("activateBrowserTab", (c) => c.activateBrowserTab("t"), "POST edge /u/ambrel-cloud/browser/tabs/t/activate", { body: {} }),
  row("closeBrowserTab", (c) => c.closeBrowserTab("t"), "DELETE edge /u/ambrel-cloud/browser/tabs/t"),
  row("screens.takeover", (c) => c.screens.takeover("d", true), "POST edge /u/ambrel-cloud/screens/d/takeover", { body: { on: true } }),
  row("screens.input", (c) => c.screens.input("d", { type: "key", key: "b" }), "POST edge /u/ambrel-cloud/screens/d/input", { body: { type: "key", key: "b" } }),
];

describe("each conversation, memory, workspace and file method sends", () => {
  it.each(rows.map((r) => [r.name, r] as const))("%s", async (_name, r) => {
    const { seen, request } = await sentBy(svc, client, r.call);
    expect(seen).toEqual(expected(r.sent));
    if (r.sent.headers) expect(request.headers).toMatchObject(r.sent.headers);
  });
});

describe("the merged chat list", () => {
  const instance = (sessions: unknown[]) => svc.generic.put("edge", S, { sessions });
  const control = (sessions: unknown[], background: string[] = []) => svc.generic.put("api", "/v1/sessions", { sessions, background });

  it("merges both sources: newer time, the instance's title, control-only chats appended, newest first", async () => {
    instance([
      { id: "a", title: "[OUT-OF-BAND USER MESSAGE]\nTrip plans", last_active: 100 },
      { id: "b", title: null, last_active: 300 },
      { id: "c", title: "Old", last_active: 50 },
      { title: "no id" },
    ]);
    control(
      [
        { id: "a", title: "Ctl A", last_active: 1_700_000_400_000, run_state: "running", devices: [{ id: "d1" }] },
        { id: "b", title: "Ctl B", last_active: "1970-01-01T00:01:40Z" },
        { id: "z", title: "", last_active: 200, background: true },
        { id: 7, title: "no text id" },
      ],
      ["c"],
    );
    const list = await client.sessions();
    expect(list.map((e) => [e.id, e.title, e.last_active, e.background ?? false])).toEqual([
      ["a", "Trip plans", 1_700_000_400, false],
      ["b", "Ctl B", 300, false],
      ["z", null, 200, true],
      ["c", "Old", 50, true],
    ]);
    expect(list[0]).toMatchObject({
      run_state: "running",
      devices: [{ id: "d1", name: "Computer", os: "", online: true, state: "connected", isDefault: false, lastUsedAt: null }],
    });
  });

  it("lists the instance's chats alone when the account API fails, and fails only when both do", async () => {
    instance([{ id: "a", title: "A", last_active: 1 }]);
    svc.generic.script({ path: "/v1/sessions", status: 500, times: 1 });
    expect((await client.sessions()).map((e) => e.id)).toEqual(["a"]);

    svc.generic.script({ path: "/v1/sessions", status: 500, times: 1 });
    svc.generic.script({ path: S, status: 503, code: "instance_down", times: 1 });
    await expect(client.sessions()).rejects.toMatchObject({ status: 503, code: "instance_down" });
  });

  it("search results skip entries without a session and clean their texts", async () => {
    svc.generic.put("edge", `${S}/search`, [
      { session_id: "a", title: "T", snippet: "[OUT-OF-BAND USER MESSAGE] go", role: "tool", last_active: 1_700_000_000_000 },
      { title: "orphan" },
    ]);
    expect(await client.searchSessions("go")).toEqual([{ sessionId: "a", title: "T", snippet: "go", role: null, lastActive: 1_700_000_000 }]);
  });
});

describe("history", () => {
  const page = (answer: unknown) => svc.generic.put("edge", `${S}/s/messages`, answer);

  const m1 = { id: 1, role: "user", content: "a" };
  const m2 = { id: 2, role: "assistant", content: "b" };
  it.each([
    ["a list", [m1, m2], {}, { rows: [m1, m2], more: false }],
    ["a total beyond the page", { data: [m1, m2], pagination: { total: 5 } }, { offset: 2 }, { rows: [m1, m2], more: true }],
    ["a total reached", { messages: [m1, m2], pagination: { total: 4 } }, { offset: 2 }, { rows: [m1, m2], more: false }],
    ["a full page", { items: [m1, 2], pagination: { limit: 2 } }, {}, { rows: [m1, UNREADABLE_RECORD], more: true }],
  ] as const)("reads rows and more from %s", async (_name, answer, options, want) => {
    page(answer);
    expect(await client.messagesPage("s", options)).toEqual(want);
  });

  it("refuses a helper's transcript answered in place of the chat, asking the service once", async () => {
    page({ session_id: "h1", data: [{ role: "user", content: "hello" }] });
    svc.generic.put("edge", `${S}/h1`, { session: { id: "h1", source: "subagent" } });
    await expect(client.messagesPage("s")).rejects.toMatchObject({ status: 409, code: "history_redirected" });
    await expect(client.messagesPage("s")).rejects.toMatchObject({ code: "history_redirected" });
    expect(svc.generic.taken(`${S}/h1`).filter((r) => !r.path.endsWith("/messages"))).toHaveLength(1);

    page({ session_id: "h2", data: [{ role: "user", content: "  RUN CONTEXT (run 7) do x" }] });
    await expect(client.messagesPage("s")).rejects.toMatchObject({ code: "history_redirected" });

    page({ session_id: "mine", data: [{ role: "user", content: "hi" }] });
    svc.generic.script({ path: `${S}/mine`, status: 500, times: 1 });
    expect((await client.messagesPage("s")).rows).toHaveLength(1);
  });

  it("history gathers messages, runs and changes; runs and changes fail to []", async () => {
    page([{ id: 1, role: "user" }]);
    svc.generic.script({ path: `${C}/s/runs`, status: 500, times: 1 });
    svc.generic.put("edge", `${C}/s/changes`, {
      changes: [
        { id: "c1", startedAt: 5, files: ["a"], state: "undone", undoable: false, extra: 1 },
        { id: "c2", startedAt: "5", files: [] },
        { id: "c3", startedAt: 6, files: ["b"] },
      ],
    });
    expect(await client.history("s", { changes: true })).toEqual({
      messages: [{ id: 1, role: "user" }],
      runs: [],
      changes: [
        { id: "c1", startedAt: 5, files: ["a"], state: "undone", undoable: false, extra: 1, userText: "", truncated: false },
        { id: "c3", startedAt: 6, files: ["b"], state: "applied", undoable: true, userText: "", truncated: false },
      ],
      more: false,
    });
    svc.generic.script({ path: `${C}/s/changes`, status: 404, times: 1 });
    expect(await client.sessionChanges("s")).toEqual([]);
  });

  it("tool outputs are fetched once, and a failed fetch is asked again", async () => {
    const path = `${C}/s/tool-output/m1`;
    svc.generic.script({ path, status: 502, times: 1 });
    await expect(client.toolOutput({ sessionId: "s", messageId: "m1" })).rejects.toMatchObject({ status: 502 });
    svc.generic.put("edge", path, { content: { rows: 2 } });
    expect(await client.toolOutput({ sessionId: "s", messageId: "m1" })).toBe(JSON.stringify({ rows: 2 }, null, 2));
    await client.toolOutput({ sessionId: "s", messageId: "m1" });
    expect(svc.generic.taken(path)).toHaveLength(2);
  });

  it("approval history keeps cards with a request id, in milliseconds", async () => {
    svc.generic.put("edge", `${C}/s/approvals`, {
      cards: [
        { card: { run_id: "r", request_id: "q1", command: "ls" }, at: 1_700_000_000, expired: "yes", answer: { choice: "once", via: 3, afterS: 4 } },
        { card: { run_id: "r", command: "no id" }, at: 1 },
        { card: { run_id: "r", request_id: "q2" }, at: Number.NaN },
      ],
    });
    const [entry, ...rest] = await client.sessionApprovals("s");
    expect(rest).toEqual([]);
    expect(entry).toMatchObject({ at: 1_700_000_000_000, expired: false, answer: { choice: "once", via: null, afterS: 4 } });
    expect(entry?.approval).toMatchObject({ runId: "r", requestId: "q1", command: "ls" });
    svc.generic.script({ path: `${C}/s/approvals`, status: 500, times: 1 });
    expect(await client.sessionApprovals("s")).toEqual([]);
  });
});

describe("runs", () => {
  const fail = (path: string, status: number, code?: string, extra: Record<string, unknown> = {}) =>
    svc.generic.script({ path, status, body: { error: { code: code ?? `http_${status}`, message: "no", ...extra } }, times: 1 });

  it("stop, steer and interrupt answer true, false on a refused run, null where interrupts are missing", async () => {
    const R = "/u/v1/runs/r";
    expect(await client.stopRun("r")).toBe(true);
    fail(`${R}/stop`, 409);
    expect(await client.stopRun("r")).toBe(false);
    for (const status of [409, 404]) {
      fail(`${R}/steer`, status);
      expect(await client.steerRun("r", "x")).toBe(false);
    }
    fail(`${R}/interrupt`, 409);
    expect(await client.interruptRun("r")).toBe(false);
    for (const status of [404, 405]) {
      fail(`${R}/interrupt`, status);
      expect(await client.interruptRun("r")).toBeNull();
    }
    fail(`${R}/interrupt`, 404, "run_not_active");
    await expect(client.interruptRun("r")).rejects.toMatchObject({ code: "run_not_active" });
  });

  it("an approval answered elsewhere is ok false, with how it was answered", async () => {
    const path = "/u/v1/runs/r/approval";
    fail(path, 409, "already_answered", { details: { choice: "session", via: "timer", afterS: 12 } });
    expect(await client.answerApproval("r", "once", "q1")).toEqual({ ok: false, answered: { choice: "session", via: "timer", afterS: 12 } });
    fail(path, 409, "already_answered", { details: { choice: "maybe", via: "timer" } });
    expect(await client.answerApproval("r", "once", "q1")).toEqual({ ok: false });
    fail(path, 409, "already_answered", { details: { choice: "deny", via: "user" } });
    expect(await client.respondApproval("r", "once", "q1")).toBe(false);
    fail(path, 500);
    await expect(client.answerApproval("r", "once")).rejects.toMatchObject({ status: 500 });
  });

  it("a message refused for a running run carries the run id", async () => {
    fail(`${C}/s/messages`, 409, "run_active", { details: { run_id: "r9" } });
    await expect(client.sendMessage("s", "hi")).rejects.toMatchObject({ code: "run_active", details: { runId: "r9" } });
  });

  it.each([
    [409, "conflict", { later: ["c2", 3], files: ["a.ts"] }, { ok: false, code: "conflict", later: ["c2"], files: ["a.ts"] }],
    [409, "changed_since", { files: ["b.ts"] }, { ok: false, code: "changed_since", files: ["b.ts"] }],
    [409, "busy", {}, { ok: false, code: "busy" }],
    [404, "gone", {}, { ok: false, code: "not_found" }],
    [500, "boom", {}, { ok: false, code: "error" }],
  ] as const)("undo answered %i %s becomes an outcome, never an error", async (status, code, extra, want) => {
    fail(`${C}/s/changes/c1/undo`, status, code, extra);
    expect(await client.undoChange("s", "c1")).toMatchObject(want);
  });

  it("undo and redo list the changes and files they touched", async () => {
    svc.generic.script({ path: `${C}/s/changes/c1/undo`, body: { undone: ["c1", 2], files: ["a.ts"] } });
    svc.generic.script({ path: `${C}/s/changes/c1/redo`, body: { redone: ["c1"] } });
    expect(await client.undoChange("s", "c1")).toEqual({ ok: true, ids: ["c1"], files: ["a.ts"] });
    expect(await client.redoChange("s", "c1")).toEqual({ ok: true, ids: ["c1"], files: [] });
  });
});

describe("deleting a chat", () => {
  it("keeps the request alive across a page unload only when asked", async () => {
    const inits: RequestInit[] = [];
    const c = await signedInClient(svc, inits);
    await c.deleteSession("s", { keepalive: true });
    expect(inits.at(-1)).toMatchObject({ method: "DELETE", keepalive: true });
    await c.deleteSession("s");
    expect(inits.at(-1)?.keepalive).toBeUndefined();
    c.dispose();
  });
});

describe("files and live views", () => {
  it("mediaUrl reuses an address until ten minutes before it expires", async () => {
    const inAnHour = Date.now() + 3_600_000;
    svc.generic.script({ path: "/u/edge/media-url", body: { url: "/m/a?sig=1", expiresAt: inAnHour }, times: 1 });
    expect(await client.mediaUrl("a.mp4")).toBe(`${svc.edgeUrl}/m/a?sig=1`);
    expect(await client.mediaUrl("a.mp4")).toBe(`${svc.edgeUrl}/m/a?sig=1`);

    svc.generic.script({ path: "/u/edge/media-url", body: { url: "/m/b", expiresAt: Math.floor((Date.now() + 300_000) / 1000) } });
    await client.mediaUrl("b.mp4");
    await client.mediaUrl("b.mp4");
    expect(svc.generic.taken("/u/edge/media-url").map((r) => (r.body as { path: string }).path)).toEqual(["a.mp4", "b.mp4", "b.mp4"]);
  });

  it("listFilesPage turns a list answer into one page", async () => {
    svc.generic.put("edge", F, [{ id: "f_1" }]);
    expect(await client.listFilesPage()).toEqual({ files: [{ id: "f_1" }], more: false });
    svc.generic.put("edge", F, { files: [{ id: "f_2" }], more: true });
    expect(await client.listFilesPage()).toEqual({ files: [{ id: "f_2" }], more: true });
  });

  it("fileUrl builds the address without a request", () => {
    expect(client.fileUrl("f 1", { width: 99.6 })).toBe(`${svc.edgeUrl}${F}/f%201/img?w=100`);
    expect(client.fileUrl("f_1", { download: true })).toBe(`${svc.edgeUrl}${F}/f_1?download=1`);
    expect(svc.generic.taken()).toEqual([]);
  });

  const browser = { version: 1, state: "ready", epoch: "e", seq: 3, tabs: [], pointer: null };
  const frame = { tab: "t1", id: 1, w: 2, h: 2, at: 5, data: "AAAA" };

  it("views are parsed; the browser stream hands on views and frames and skips the rest", async () => {
    svc.generic.put("edge", "/u/ambrel-cloud/browser/view", browser);
    expect(await client.browserView()).toMatchObject({ state: "ready", seq: 3, pointerEvents: [] });
    svc.generic.put("edge", "/u/ambrel-cloud/screens/view", { version: 1, seq: 0, devices: [] });
    expect(await client.screens.view("s")).toEqual({ version: 1, seq: 0, devices: [] });
    expect(svc.generic.taken("/u/ambrel-cloud/screens/view")[0]?.query).toEqual([["session", "s"]]);

    const stream = [
      `event: view\ndata: ${JSON.stringify(browser)}\n\n`,
      "event: view\ndata: {not json\n\n",
      `event: frame\ndata: ${JSON.stringify({ ...frame, w: -1 })}\n\n`,
      `event: frame\ndata: ${JSON.stringify(frame)}\n\n`,
      "event: other\ndata: {}\n\n",
    ].join("");
    svc.control.force({ path: "/u/ambrel-cloud/browser/stream", status: 200, body: stream, headers: { "content-type": "text/event-stream" } });
    const views: unknown[] = [];
    const frames: unknown[] = [];
    let chunks = 0;
    await client.browserStream({ tabs: ["t1", "t2"], onView: (v) => views.push(v), onFrame: (f) => frames.push(f), onActivity: () => chunks++ });
    expect(views).toHaveLength(1);
    expect(frames).toEqual([frame]);
    expect(chunks).toBeGreaterThan(0);
    const [sent] = svc.generic.taken("/u/ambrel-cloud/browser/stream");
    expect(sent?.query).toEqual([["tabs", "t1,t2"]]);
    expect(sent?.headers.accept).toBe("text/event-stream");
  });

  it("screens.stream hands on views until stopped, and never reports connecting", async () => {
    const view = { version: 1, seq: 4, devices: [] };
    svc.control.force({
      path: "/u/ambrel-cloud/screens/stream",
      status: 200,
      body: `event: view\ndata: ${JSON.stringify(view)}\n\n`,
      headers: { "content-type": "text/event-stream" },
      times: 3,
    });
    const stop = new AbortController();
    const states: string[] = [];
    const views: unknown[] = [];
    await client.screens.stream({
      session: "s",
      devices: ["d1"],
      signal: stop.signal,
      kicks: null,
      onState: (state) => states.push(state),
      onView: (v) => {
        views.push(v);
        stop.abort();
      },
    });
    expect(views).toEqual([view]);
    expect(states).not.toContain("connecting");
    expect(svc.generic.taken("/u/ambrel-cloud/screens/stream")[0]?.query).toEqual([["session", "s"], ["devices", "d1"]]);
  });

  it("screens.streamOnce asks for at most eight devices", async () => {
    svc.control.force({ path: "/u/ambrel-cloud/screens/stream", status: 200, body: "", headers: { "content-type": "text/event-stream" } });
    await client.screens.streamOnce({ session: "s", devices: ["1", "2", "3", "4", "5", "6", "7", "8", "9"] });
    expect(svc.generic.taken("/u/ambrel-cloud/screens/stream")[0]?.query).toEqual([
      ["session", "s"],
      ["devices", "1,2,3,4,5,6,7,8"],
    ]);
  });
});

answeredByRealRoutes(rows);
