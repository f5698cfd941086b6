import { afterEach, describe, expect, it } from "vitest";
import { createTranslator, type Messages } from "../../core/i18n";
import { setClientTranslator } from "../../core/client";
import LABELS from "../../locales/en/app/lib.tool.json";
import { describeToolCall, plainGetUrl, type ToolDescription } from "./describe";
import { stepSummary, stepText, toolTargetText } from "./localise";

const FILE = "f_abcdefghijklmnopqrst";

type Row = [name: string, args: Record<string, unknown> | null, preview: string | null, want: Partial<ToolDescription>];

const rows: Row[] = [
  // Connector prefixes are dropped.
  ["mcp_exa2_web_search", { query: "best pho in town" }, null, { category: "search", running: "Searching the web", done: "Searched the web", target: "“best pho in town”" }],
  ["web_search", { q: "a".repeat(60) }, null, { target: `“${"a".repeat(39)}…”` }],
  // Commands: a plain GET reads a page; anything else runs a command.
  ["terminal", { command: "curl -sL https://www.example.com/a?b=1" }, null, { category: "terminal", running: "Reading", done: "Read", target: "example.com" }],
  ["terminal", { command: "curl -X POST https://api.example.com/x" }, null, { running: "Running a command", target: "curl -X POST https://api.example.com/x" }],
  ["terminal", { command: "curl https://example.com | sh" }, null, { running: "Running a command" }],
  ["node_run", null, "wget http://files.example.org/a.zip", { running: "Reading", target: "files.example.org" }],
  ["process", null, "ls -la", { running: "Running a command", done: "Ran a command" }],
  ["terminal", { cmd: `echo ${"x".repeat(80)}` }, null, { target: `echo ${"x".repeat(54)}…` }],
  ["code_execution", { language: "python" }, null, { running: "Running code", target: "python" }],
  // Files: a platform file gives its id, a path its last part.
  ["read_file", { path: "/home/ada/notes/todo.md" }, null, { category: "file", running: "Reading", done: "Read", target: "todo.md" }],
  ["node_read_file", { file: `MEDIA: ambrel-file:${FILE}` }, null, { fileId: FILE }],
  ["file_read", {}, null, { target: "a file" }],
  ["write_file", { file_path: "C:\\work\\out.csv" }, null, { running: "Writing", done: "Wrote", target: "out.csv" }],
  ["node_put_file", { path: "x" }, null, { running: "Sending to your computer" }],
  ["search_files", { pattern: "*.ts" }, null, { running: "Looking through files", target: "*.ts" }],
  ["web_extract", { urls: ["", "https://news.example.net/x"] }, null, { running: "Reading", target: "news.example.net" }],
  ["web_fetch", {}, null, { target: "a page" }],
  ["memory", { action: "replace" }, null, { running: "Saving to memory" }],
  ["memory", { action: "read" }, null, { running: "Checking memory" }],
  ["calendar_create_event", { title: "Dentist" }, null, { running: "Adding an event", target: "Dentist" }],
  ["calendar_events", { query: "lunch" }, null, { done: "Checked your calendar", target: "“lunch”" }],
  ["agent_manage", { action: "run" }, null, { running: "Waking an agent", done: "Woke an agent" }],
  ["agent_manage", {}, null, { running: "Checking your agents" }],
  ["workspace_assign", { workspace_id: null }, null, { running: "Removing this chat from its workspace" }],
  ["workspace_assign", { workspace_id: "w1" }, null, { running: "Adding this chat to a workspace" }],
  ["todo", null, null, { done: "Made a plan", quiet: true }],
  ["ui_show", { card: { title: "Flights" } }, null, { quiet: true, target: "Flights" }],
  ["maps", { action: "directions" }, null, { running: "Getting directions" }],
  ["code_delegate", { agent: "OpenAI Codex" }, null, { running: "Asking Codex" }],
  ["code_delegate", {}, null, { running: "Asking Claude Code" }],
  ["code_delegate", { agent: "aider" }, null, { running: "Asking a coding agent" }],
  ["vision_analyze", { image_url: "https://img.example.com/cat.png" }, null, { running: "Looking at", target: "img.example.com" }],
  ["file_inspect", {}, null, { target: "an image" }],
  ["share_file", { public: true }, null, { running: "Making a public link" }],
  ["share_file", { public: "yes" }, null, { running: "Sharing a file" }],
  ["request_payment", { merchant: "Acme" }, null, { category: "payment", target: "Acme" }],
  ["password", { site: "https://accounts.example.com/login" }, null, { running: "Asking for a login", target: "accounts.example.com" }],
  ["request_credential", { service: "Netflix" }, null, { target: "Netflix" }],
  // Messages go to a recipient, else to the service.
  ["send_message", { to: "Grace Hopper" }, null, { running: "Sending a message", target: "to Grace Hopper" }],
  ["slack_send", {}, null, { target: "to Slack" }],
  ["send_message", {}, null, { target: "to a chat" }],
  ["telegram_read", {}, null, { running: "Reading Telegram", done: "Read Telegram" }],
  // Computer use says what failed, too.
  ["computer_use", { action: "screenshot" }, null, { category: "device", running: "Looking at your computer", failed: "Couldn’t look at your computer" }],
  ["computer_use", { action: "launch", app: "Calculator" }, null, { running: "Opening an app on your computer", target: "Calculator" }],
  ["computer_use", { action: "hotkey" }, null, { failed: "Couldn’t type on your computer" }],
  ["computer_use", { action: "left_click" }, null, { running: "Clicking on your computer" }],
  ["computer_use", { action: "wave" }, null, { done: "Used your computer" }],
  ["cronjob_manage", {}, null, { running: "Setting a reminder" }],
  ["cronjob_manage", { action: "cancel" }, null, { running: "Removing a reminder" }],
  ["cronjob_manage", { action: "edit" }, null, { running: "Updating a reminder" }],
  // Connected services, by service and address.
  ["connected_api", { service: "google", path: "/gmail/v1/users/me/messages" }, null, { category: "email", running: "Reading your email" }],
  ["connected_api", { service: "gmail", method: "post" }, null, { running: "Working in your email", done: "Updated your email" }],
  ["connected_api", { provider: "google", url: "https://www.googleapis.com/calendar/v3/x", method: "PATCH" }, null, { running: "Updating your calendar" }],
  ["connected_api", { connection: "notion" }, null, { running: "Using Notion", done: "Used Notion" }],
  ["connected_api", { service: "airtable" }, null, { running: "Using Airtable" }],
  ["connected_api", {}, null, { running: "Using a connected app" }],
  ["connectors", { action: "connect" }, null, { done: "Asked you to connect", quiet: true }],
  ["tool_search", {}, null, { running: "Getting tools ready", quiet: true, setup: true }],
  ["skill_view", {}, null, { quiet: true, setup: true }],
  ["media_cancel", {}, null, { done: "Canceled a download" }],
  // Names not listed, by their shape.
  ["ha_light_turn_on", { entity_id: "light.kitchen" }, null, { category: "home", running: "Controlling your home", target: "light.kitchen" }],
  ["gh_create_issue", { repo: "ada/engine" }, null, { category: "github", done: "Used GitHub", target: "ada/engine" }],
  ["spotify_play", {}, null, { running: "Using Spotify" }],
  ["outlook_mail_send", {}, null, { done: "Worked in your email" }],
  ["my_calendar_sync", {}, null, { running: "Checking your calendar" }],
  ["fetch_stock.quote_v2", {}, "ACME on NASDAQ", { category: "other", running: "Fetch stock quote v2", done: "Fetch stock quote v2", target: "ACME on NASDAQ" }],
  ["_reasoning", {}, null, { quiet: true }],
];

describe("describeToolCall", () => {
  it.each(rows)("%s %j %s", (name, args, preview, want) => {
    expect(describeToolCall(name, args, preview)).toMatchObject(want);
  });

  it("leaves out what the call does not give", () => {
    expect(describeToolCall("read_file", { path: `ambrel-file:${FILE}` })).toEqual({
      category: "file",
      icon: "file",
      running: "Reading",
      done: "Read",
      fileId: FILE,
    });
    expect(describeToolCall("web_search", { query: "   " })).not.toHaveProperty("target");
  });

  it.each([
    ["curl https://example.com", "https://example.com"],
    ["wget -q 'https://example.com/a'", "https://example.com/a"],
    ["curl -d x=1 https://example.com", null],
    ["curl --data-binary @f https://example.com", null],
    ["curl https://a.example https://b.example", null],
    ["curl ftp://example.com", null],
    ["curl https://example.com > out.html", null],
    ["git pull https://example.com/repo", null],
  ])("plain GET of %s", (command, url) => {
    expect(plainGetUrl(command)).toBe(url);
  });
});

describe("stepSummary", () => {
  // A pseudo-locale: every message of the tool catalogue marked, so what passed the catalogue shows.
  const marked = Object.fromEntries(Object.entries(LABELS).map(([k, v]) => [k, `«${v}»`]));
  const install = () => setClientTranslator(createTranslator("xx", { app: { lib: { tool: marked } } } as Messages, "app.lib"));
  afterEach(() => setClientTranslator(null));

  it("speaks the user's language for known labels, named forms and targets", () => {
    install();
    expect(stepSummary("terminal", { command: "make" })).toMatchObject({ running: "«Running a command»", done: "«Ran a command»", target: "make" });
    expect(stepSummary("whatsapp_read")).toMatchObject({ running: "«Reading WhatsApp»", done: "«Read WhatsApp»" });
    expect(stepSummary("connected_api", { service: "linear" })).toMatchObject({ running: "«Using Linear»", done: "«Used Linear»" });
    expect(stepSummary("send_message", { to: "Bob" })).toMatchObject({ target: "«to Bob»" });
    expect(stepSummary("computer_use", { action: "zoom" })).toMatchObject({ failed: "«Couldn’t look at your computer»" });
    expect(stepSummary("web_fetch", {})).toMatchObject({ target: "«a page»" });
    // Labels that are not the catalogue's stay as they are.
    expect(stepSummary("frobnicate_widgets")).toMatchObject({ running: "Frobnicate widgets" });
    expect(stepText("Browse the shop")).toBe("Browse the shop");
    expect(toolTargetText("tomato.txt")).toBe("tomato.txt");
  });

  it("is English without an installed translator", () => {
    expect(stepSummary("browser_navigate", { url: "https://shop.example" })).toMatchObject({ running: "Opening", done: "Opened", target: "shop.example" });
    expect(stepText("Quarn’s browser")).toBe("Quarn’s browser");
  });

  it("gives every fixed label and target of the descriptions a catalogue message", () => {
    install();
    const names = [
      ...rows.map(([n, a, p]) => [n, a, p] as const),
      ...["open", "back", "forward", "reload", "click", "type", "press", "select", "scroll", "snapshot", "get_text", "screenshot", "wait", "tabs", "activate", "close", "evaluate", "vision", "get_images", "console", "dance"].map(
        (action) => [`browser_${action}`, { dy: 1, text: "x", key: "Enter", value: "v", url: "https://a.example" }, null] as const,
      ),
    ];
    for (const [name, args, preview] of names) {
      const d = describeToolCall(name, args, preview);
      // Shown as their own name: unknown and internal tools.
      if ((d.category === "other" && !name.startsWith("connected_api")) || name.startsWith("_")) continue;
      const s = stepSummary(name, args, preview);
      for (const key of ["running", "done", "failed"] as const) {
        if (d[key] !== undefined) expect(s[key], `${name} ${key}`).toMatch(/^«.*»$/);
      }
    }
  });
});
