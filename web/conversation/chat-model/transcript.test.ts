import { describe, expect, it } from "vitest";
import { alignRunsToTurns, buildTranscript, runsByAssistant, type ChatMessage, type HistoryMessage, type RunRecord } from "./index";

const T = 1_760_000_000_000;
let n = 0;
const msg = (role: string, content: unknown, extra: Record<string, unknown> = {}): HistoryMessage => ({ id: `m${++n}`, role, content, timestamp: T + n * 1_000, ...extra });
const user = (content: string, extra?: Record<string, unknown>) => msg("user", content, extra);
const answer = (content: string, extra?: Record<string, unknown>) => msg("assistant", content, { finish_reason: "stop", ...extra });
const call = (id: string, name: string, args: Record<string, unknown> = {}) => ({ id, function: { name, arguments: JSON.stringify(args) } });
const view = (rows: ChatMessage[]) => rows.map((r) => `${r.role}:${r.status}:${r.content}${r.notice ? `:${r.notice}` : ""}`);

describe("buildTranscript", () => {
  it("puts a summary mark on the first row after the latest summary, and on the row after the compacted ones otherwise", () => {
    const messages = [
      user("Plan my trip", { quarn_compacted: true }),
      answer("Lisbon in May it is.", { quarn_compacted: true }),
      user("[CONTEXT SUMMARY]: The user plans a trip to Lisbon in May.\n---\nEND OF CONTEXT SUMMARY\nWhat about hotels?"),
      answer("Here are three hotels."),
    ];
    const rows = buildTranscript(messages);
    expect(rows.map((r) => [r.content, r.compacted ?? false, r.contextBefore?.summary ?? null])).toEqual([
      ["Plan my trip", true, null],
      ["Lisbon in May it is.", true, null],
      ["What about hotels?", false, "The user plans a trip to Lisbon in May."],
      ["Here are three hotels.", false, null],
    ]);

    const trailing = [...messages.slice(0, 2), user("Next?"), answer("Sure."), msg("assistant", "", { display_kind: "compaction", quarn_summary: { text: "Trip to Lisbon.", fallback: true } })];
    const marked = buildTranscript(trailing).find((r) => r.contextBefore);
    expect(marked).toMatchObject({ content: "Next?", contextBefore: { summary: "Trip to Lisbon.", continued: false, fallback: true } });
  });

  it("shows steers once, notes to helpers only in a helper's transcript, and hides batch and protocol turns", () => {
    const messages = [
      user("Write the report"),
      answer("Drafting."),
      user("[OUT-OF-BAND USER MESSAGE]\nAdd a summary\n[/OUT-OF-BAND USER MESSAGE]", { display_kind: "steer" }),
      answer("Added a summary."),
      user("[OUT-OF-BAND USER MESSAGE from the lead]\nCheck the figures"),
      msg("assistant", "Quarn restarted while working on this, so this turn stopped early. Send your message again if it still needs doing."),
      user("[OUT-OF-BAND USER MESSAGE]\nUse metric units", { display_kind: "steer" }),
      user("Use metric units"),
      answer("Switched to metric."),
      user("[connection google] connected Google as ada@example.com"),
      answer("I can read your mail now."),
      user("[QUARN BACKGROUND] wake up"),
      answer("Still working in the background."),
    ];
    expect(view(buildTranscript(messages))).toEqual([
      "user:done:Write the report",
      "assistant:done:Drafting.",
      "user:done:Add a summary",
      "assistant:done:Added a summary.",
      "user:done:Use metric units",
      "assistant:done:Switched to metric.",
      "assistant:done:I can read your mail now.",
      "assistant:done:Still working in the background.",
    ]);
    const helper = buildTranscript(messages, [], { transcript: "helper" });
    expect(helper.filter((r) => r.teamNote).map((r) => r.teamNote)).toEqual(["Add a summary", "Check the figures", "Use metric units"]);
  });

  it("ends rows at interruption notices", () => {
    const partial = "This turn did not complete. Some actions may already have run; verify their effects before resending.";
    const notRun = "Your request was not processed. Send it again if you still want me to carry it out.";
    const rows = buildTranscript([
      user("One"),
      answer("Started on one."),
      msg("assistant", partial),
      user("Two"),
      msg("assistant", notRun),
      user("Three"),
      answer("Working on three.", { finish_reason: null }),
      msg("assistant", "The model crashed.", { display_kind: "failed_turn" }),
      answer("Checking the files again."),
      user("[QUARN RESUME]"),
      answer("Picking up where I left off."),
    ]);
    expect(view(rows)).toEqual([
      "user:done:One",
      "assistant:stopped:Started on one.",
      "user:done:Two",
      "user:done:Three",
      "assistant:error:Working on three.:notRun",
      "assistant:done:Checking the files again.:interrupted",
      "assistant:done:Picking up where I left off.",
    ]);
    expect(rows.map((r) => r.resumed ?? false)).toEqual([false, false, false, false, false, true, false]);
  });

  it("lets the matched run decide how a turn ended", () => {
    const tooLong = "This chat has grown too large to send to the model.";
    const messages = [
      user("Summarise the thread"),
      answer("Reading it now.", { finish_reason: "tool_calls" }),
      user("Try again"),
      answer(`I could not finish.\n${tooLong}`),
      user("Stop that"),
      msg("assistant", "", { tool_calls: [call("s1", "terminal", { command: "sleep 100" })] }),
      user("Now this"),
    ];
    const runs: RunRecord[] = [
      { id: "r1", state: "failed", code: "context_full", error: tooLong, userText: "Summarise the thread", startedAt: T },
      { id: "r2", state: "failed", error: tooLong, userText: "Try again", startedAt: T + 3_000 },
      {
        id: "r3",
        state: "cancelled",
        userText: "Stop that",
        startedAt: T + 5_000,
        stoppedCalls: [{ call_id: "s2", name: "web_search", started_at: (T + 3_600_000) / 1000 }, { call_id: "s1", name: "terminal" }],
      },
      { id: "r4", state: "cancelled", cancelledBy: "send_now", userText: "Now this", startedAt: T + 7_000 },
    ];
    const rows = buildTranscript(messages, runs);
    expect(rows[1]).toMatchObject({ status: "error", errorCode: "context_full", error: tooLong, content: "Reading it now." });
    // The stored answer only repeats the run's error and ended normally: the run is old news.
    expect(rows[3]).toMatchObject({ status: "done", content: `I could not finish.\n${tooLong}` });
    expect(rows[3]?.error).toBeUndefined();
    expect(rows[5]?.status).toBe("stopped");
    expect(rows[5]?.tools.map((c) => [c.name, c.status, c.stopped])).toEqual([
      ["terminal", "failed", true],
      ["web_search", "failed", true],
    ]);
    expect(rows).toHaveLength(7);
  });

  it("settles the live turn's calls as done and reads user rows' files, continue blocks and devices", () => {
    const messages = [
      user(
        "[QUARN CONTINUE]\nThe person continued an earlier chat that grew too long for the model. Background from it, for reference only (respond to the message after this block):\nEarlier chat: Trip\nWe picked Lisbon.\n[/QUARN CONTINUE]\n\nBook it\n<attachments>\n- Flights | cheapest options | /files/flights.pdf | ambrel-file:f_abcdefghijklmnopqrst\n</attachments>\n[Image attached: /tmp/shot.png]",
        { quarn_origin: { deviceId: "d1" } },
      ),
      msg("assistant", "", { tool_calls: [call("b1", "web_search", { query: "flights" })] }),
    ];
    const [row, live] = buildTranscript(messages, [], { running: true });
    expect(row).toMatchObject({
      content: "Book it",
      fromDevice: "d1",
      contextBefore: { summary: "We picked Lisbon.", continued: true, fallback: false },
      attachments: [{ id: "f_abcdefghijklmnopqrst", name: "Flights", summary: "cheapest options" }],
    });
    expect(live).toMatchObject({ status: "done", tools: [{ name: "web_search", status: "done" }] });
    const [, ended] = buildTranscript(messages);
    expect(ended).toMatchObject({ status: "stopped", tools: [{ status: "failed", stopped: true }] });
  });

  it("turns an empty answer with nothing else into an error", () => {
    const rows = buildTranscript([user("Hi"), answer("(empty)"), msg("assistant", "", { tool_calls: [call("q", "skills_list")] }), msg("tool", "{}", { tool_call_id: "q" }), answer("")]);
    expect(rows[1]).toMatchObject({ status: "error", tools: [{ name: "skills_list", status: "done" }] });
  });
});

describe("alignRunsToTurns", () => {
  const messages = [user("Again", { timestamp: T }), answer("a"), user("Again", { timestamp: T + 300_000 }), answer("b")];
  it.each([
    ["the nearest message with its words", T + 290_000, [2]],
    ["a message 9 minutes away", T + 840_000, [2]],
    ["no message 10 minutes or more away", T + 900_000, []],
  ])("matches %s", (_name, startedAt, want) => {
    expect([...alignRunsToTurns([{ id: "r", userText: "Again", startedAt }], messages).keys()]).toEqual(want);
  });

  it("matches in order, never twice, ignoring attachments and spacing", () => {
    const withFile = user("Look  at this\n<attachments>\n- a.png | /a.png | ambrel-file:f_aaaaaaaaaaaaaaaaaaaa\n</attachments>", { timestamp: undefined });
    const runs = [
      { id: "r2", userText: "Again", startedAt: T + 10 },
      { id: "r1", userText: "Again", startedAt: T },
      { id: "r3", userText: "Look at this", startedAt: T + 20 },
    ];
    const aligned = alignRunsToTurns(runs, [...messages, withFile]);
    expect([...aligned].map(([i, r]) => [i, r.id])).toEqual([
      [0, "r1"],
      [2, "r2"],
      [4, "r3"],
    ]);
  });

  it("gives each run to the first assistant message after its turn, past tool messages", () => {
    const list = [user("Hi", { timestamp: T }), msg("tool", "out"), answer("a"), user("Again", { timestamp: T + 60_000 }), answer("b"), user("Left", { timestamp: T + 90_000 })];
    const runs = [
      { id: "r1", userText: "Hi", startedAt: T },
      { id: "r2", userText: "Again", startedAt: T + 60_000 },
      { id: "r3", userText: "Left", startedAt: T + 90_000 },
    ];
    expect([...runsByAssistant(list, runs)].map(([i, r]) => [i, r.id])).toEqual([
      [2, "r1"],
      [4, "r2"],
    ]);
  });
});
