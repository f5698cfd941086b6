// What the local agent answers: no model and no network, only the message itself. Certain words
// in the message choose the kinds of answer the front end must be able to show; the words and
// their order are listed here, and in the service's README.

import type { State } from "../state";
import { isCardAnswer, playCard } from "./cards";
import { playTeam } from "./team";
import { playSchedule } from "./schedule";
import { playCoding } from "./coding";
import { playLogin } from "./login";
import { playScreens } from "./screens";
import { playStudy } from "./study";
import { playGrade } from "./grading";

/** The kinds of answer, in the order they play when a message names several. */
export const PATHS = ["help", "plan", "tool", "approval", "markdown", "files", "browse", "team", "schedule", "delegate", "slow", "fail", "card", "login", "screen", "study", "grade"] as const;
export type PathName = (typeof PATHS)[number];

/** The words that choose each kind (whole words, any case). */
export const TRIGGER_WORDS: Record<PathName, readonly string[]> = {
  help: ["help"],
  plan: ["plan", "plans"],
  tool: ["tool", "tools"],
  approval: ["approve", "approval"],
  markdown: ["markdown"],
  files: ["files"],
  browse: ["browse", "website"],
  team: ["team"],
  schedule: ["schedule"],
  delegate: ["delegate"],
  slow: ["slow", "slowly"],
  fail: ["fail", "failure"],
  card: ["card", "cards"],
  login: ["login", "signin"],
  screen: ["screen", "screens"],
  study: ["study"],
  grade: ["grade"],
};

/** The kinds a message asks for, in play order; none means the plain echo. */
export function pathsOf(message: string): PathName[] {
  if (isCardAnswer(message)) return ["card"];
  const words = new Set(message.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []);
  return PATHS.filter((path) => TRIGGER_WORDS[path].some((w) => words.has(w)));
}

export const isPathName = (v: unknown): v is PathName => (PATHS as readonly unknown[]).includes(v);

export interface ToolOutcome {
  result?: unknown;
  /** Set when the tool failed. */
  error?: string;
}

/** A failure that ends the run with this code and text. */
export class RunFailure extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

/** A step under way: its call id, and how it ends. */
export interface ToolStep {
  callId: string;
  finish(outcome: ToolOutcome): Promise<void>;
}

/** What a path can do inside a run. */
export interface Turn {
  readonly message: string;
  /** Streams text as small deltas (a list: these deltas as they are). */
  say(text: string | string[], options?: { pieceMs?: number }): Promise<void>;
  /** A tool step: started, an optional progress note, then completed or failed. */
  tool(name: string, args: Record<string, unknown>, outcome: ToolOutcome, progress?: string): Promise<void>;
  /** A long step: started (and kept in the history) now, finished with `finish` later. */
  startTool(name: string, args: Record<string, unknown>): Promise<ToolStep>;
  plan(todos: { id: string; content: string; status: string }[]): Promise<void>;
  /** Asks for approval and waits for the answer ("deny" when it expires); `extra` joins the request. */
  ask(card: { command: string; description: string; requestId?: string; extra?: Record<string, unknown> }): Promise<string>;
  /** What the user wrote with their answer to the run's last request, if anything. */
  lastReason(): string | null;
  /** Writes one raw event to the chat stream (and the chat's log). */
  emit(event: string, data: Record<string, unknown>): Promise<void>;
  /** Waits, ending early when the run is stopped. */
  pause(ms: number): Promise<void>;
  /** Where the run plays: the service's state, the chat, its owner and this run's id. */
  readonly where: { state: State; sessionId: string; userId: string; runId: string };
  /** The code an ordered failure ends with. */
  readonly failCode: string;
  /** The pause between the words of a slow answer. */
  readonly slowMs: number;
  /** Makes the sample files (one of each kind the file preview shows) in the chat; answers them. */
  files(): { id: string; name: string; mime: string | null }[];
  /** The service's state and the user whose chat this is (for answers that change their data). */
  account(): { state: State; userId: string };
}

const words = (message: string) => message.match(/\S+/g) ?? [];
const clip = (text: string, max: number) => ([...text].length > max ? [...text].slice(0, max - 1).join("") + "…" : text);

/** Cut into pieces that each end after a run of spaces, so deltas join back into the text. */
export function pieces(text: string): string[] {
  return text.match(/\S+\s*|\s+/g) ?? [];
}

function shellQuote(text: string): string {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

/** What each kind of answer shows, as the help answer lists it under the kind's first word. */
const SHOWS: Record<Exclude<PathName, "help">, string> = {
  plan: "a plan whose steps get done",
  tool: "a tool step",
  approval: "a command that waits for your OK",
  markdown: "a long answer with code, math and a chart",
  files: "files of every kind to preview",
  browse: "a page opened in the browser",
  team: "a team of helpers that work for you, one with a question and one asking your OK",
  schedule: "calendar, to-do and automation steps",
  delegate: "tasks handed to coding agents, with their cards",
  slow: "a slow answer you can stop",
  fail: "an answer that fails",
  card: "cards to fill in and press, a merge conflict and a route on a map",
  login: "a sign-in on a website, step by step in the browser",
  screen: "a click on one of your computers, then a browser tab",
  study: "study material to use in the chat: a quiz to play, cards to flip, notes and a plan",
  grade: "a batch of scans and a class assignment to grade",
};

// Made from the trigger words, so that no kind is left out of it.
const HELP = [
  "I'm the local stand-in agent: there is no model and no network here, so I answer from your message alone.",
  "",
  "These words in a message show each kind of answer:",
  "",
  ...PATHS.filter((p) => p !== "help").map((p) => `- **${TRIGGER_WORDS[p][0]}**: ${SHOWS[p as Exclude<PathName, "help">]}`),
  "",
  "",
].join("\n");

function markdownReply(message: string): string {
  const list = words(message)
    .map((w) => w.replace(/[^\p{L}\p{N}'-]/gu, ""))
    .filter(Boolean)
    .slice(0, 8);
  const rows = list.length ? list : ["markdown"];
  const lengths = rows.map((w) => [...w].length);
  const total = lengths.reduce((a, b) => a + b, 0);
  const chart = {
    version: 1,
    type: "bar",
    title: "Letters per word",
    labels: rows.map((w) => clip(w, 24)),
    series: [{ name: "Letters", values: lengths }],
    y_label: "Letters",
  };
  return [
    "## Your message, measured",
    "",
    `You wrote ${rows.length} word${rows.length === 1 ? "" : "s"} worth counting. Here is what they look like in **Markdown**, with a table, some code, math and a chart.`,
    "",
    "| Word | Letters |",
    "| --- | ---: |",
    ...rows.map((w, i) => `| ${w.replace(/\|/g, "\\|")} | ${lengths[i]} |`),
    "",
    "### The same count in Python",
    "",
    "```python",
    "def letters(message: str) -> dict[str, int]:",
    '    """How many letters each word has."""',
    "    return {word: len(word) for word in message.split()}",
    "",
    `print(letters(${JSON.stringify(rows.join(" "))}))`,
    "```",
    "",
    "### A little math",
    "",
    `The average word has $\\bar{n} = \\frac{${total}}{${rows.length}} \\approx ${(total / rows.length).toFixed(2)}$ letters, where`,
    "",
    "$$",
    "\\bar{n} = \\frac{1}{k} \\sum_{i=1}^{k} n_i",
    "$$",
    "",
    "### As a chart",
    "",
    "```chart",
    JSON.stringify(chart, null, 2),
    "```",
    "",
    "> A quote, to close: everything above was made from your message, with no model behind it.",
  ].join("\n");
}

export const PATH_PLAYS: Record<PathName, (turn: Turn) => Promise<void>> = {
  async help(turn) {
    await turn.say(HELP);
  },

  async plan(turn) {
    const steps = ["Read your message", "Count its words", "Write the answer"];
    const todos = (done: number) =>
      steps.map((content, i) => ({ id: String(i + 1), content, status: i < done ? "completed" : i === done ? "in_progress" : "pending" }));
    await turn.say("Here is my plan.\n\n");
    for (let done = 0; done <= steps.length; done++) {
      await turn.plan(todos(done));
      if (done === 1) await turn.say(`Your message has ${words(turn.message).length} words. `);
    }
    await turn.say("All three steps are done.\n\n");
  },

  async tool(turn) {
    await turn.say("Let me count the words in your message.\n\n");
    const count = words(turn.message).length;
    const characters = [...turn.message].length;
    await turn.tool("count_words", { text: clip(turn.message, 200) }, { result: { ok: true, words: count, characters } }, "Counting");
    await turn.say(`Your message has ${count} word${count === 1 ? "" : "s"} and ${characters} characters.\n\n`);
  },

  async approval(turn) {
    const command = `echo ${shellQuote(clip(turn.message.replace(/\s+/g, " ").trim(), 60))}`;
    await turn.say("I'd like to run a command in a terminal. It needs your OK first.\n\n");
    const choice = await turn.ask({ command, description: "Print your message in a terminal" });
    if (choice === "deny") {
      await turn.say("You said no, so I didn't run it.\n\n");
      return;
    }
    await turn.tool("terminal", { command }, { result: { stdout: clip(turn.message, 60), exit_code: 0 } });
    await turn.say("Done: the command printed your message.\n\n");
  },

  async markdown(turn) {
    await turn.say(markdownReply(turn.message) + "\n\n");
  },

  async files(turn) {
    const made = turn.files();
    const image = made.find((f) => (f.mime ?? "").startsWith("image/"));
    const links = made.map((f) => `- [${f.name.replace(/[[\]]/g, "")}](ambrel-file:${f.id})`);
    await turn.say(["I made a few files for you, one of each kind. Open one to preview it.\n\n", ...links.map((l) => l + "\n"), "\n"]);
    if (image) await turn.say(["Here is the picture too:\n\n", `![Gradient](ambrel-file:${image.id})`, "\n\n"]);
  },

  async browse(turn) {
    // The address as an agent often writes it, without a scheme; the page gives no title.
    await turn.say("Let me open that page in the browser.\n\n");
    await turn.tool("browser_open", { url: "example.com" }, { result: { ok: true } }, "Opening");
    await turn.say("The page is open.\n\n");
  },

  team: playTeam,
  schedule: playSchedule,
  delegate: playCoding,

  async slow(turn) {
    const own = words(turn.message);
    const filler = "This answer is slow on purpose so that you can stop it at any time".split(" ");
    const all = [...filler, ...Array.from({ length: 60 }, (_, i) => own[i % Math.max(own.length, 1)] ?? "slow")];
    await turn.say(all.join(" ") + ".\n\n", { pieceMs: turn.slowMs });
  },

  card: playCard,
  login: playLogin,
  screen: playScreens,
  study: playStudy,
  grade: playGrade,

  async fail(turn) {
    await turn.say("Let me fetch a web page for that.\n\n");
    await turn.tool("fetch_page", { url: "https://example.com/" }, { error: "There is no network here: this is the local stand-in." });
    throw new RunFailure(turn.failCode, "This answer failed on purpose: your message asked for a failure.");
  },
};

/** The answer to a message without any of the words. */
export const echoText = (message: string) => ["You said: ", ...pieces(message)];
