// Browser steps: which tool names drive a browser, what each call does (also for steps written
// as a script), and the words a step is shown with. Typed text that looks like a secret is masked
// before it can reach a label.

import LABELS from "../../locales/en/app/lib.tool.json";
import { lookupTable } from "../../core/guards";
import { charLength } from "../../core/schemas/text";
import { argText, cut, host, objectOf, quote, textOf, type Args } from "./text";
import type { ToolIconName } from "./icons";

export type BrowserKind =
  | "open"
  | "navigate"
  | "back"
  | "forward"
  | "reload"
  | "click"
  | "type"
  | "press"
  | "select"
  | "scroll"
  | "snapshot"
  | "read"
  | "screenshot"
  | "wait"
  | "tabs"
  | "activate"
  | "close"
  | "evaluate"
  | "vision"
  | "images"
  | "console"
  | "other";

export interface BrowserStep {
  kind: BrowserKind;
  /** "user": the user's own browser; "cloud": the agent's browser. */
  where: "user" | "cloud";
  browser: string | null;
  /** A step written as a script (the browser's "exec"). */
  script?: true;
  url: string | null;
  tab: string | null;
  ref: string | null;
  selector: string | null;
  x: number | null;
  y: number | null;
  text: string | null;
  key: string | null;
  direction: string | null;
  value: string | null;
  submit: boolean;
}

const MCP_PREFIX = /^mcp_[a-z0-9]+_/;

/** The tool name without a connector prefix ("mcp_" + letters and digits + "_"). */
export const stripConnectorPrefix = (name: string): string => name.replace(MCP_PREFIX, "");

/** Whether the last part of the name after "__" starts "browser_" or "user_browser_". */
export function isBrowserTool(name: string): boolean {
  const last = (name.split("__").pop() ?? "").toLowerCase();
  return last.startsWith("browser_") || last.startsWith("user_browser_");
}

const ACTION_KINDS: Readonly<Record<string, BrowserKind>> = lookupTable({
  open: "open",
  navigate: "navigate",
  back: "back",
  forward: "forward",
  reload: "reload",
  click: "click",
  type: "type",
  press: "press",
  select: "select",
  scroll: "scroll",
  snapshot: "snapshot",
  text: "read",
  get_text: "read",
  screenshot: "screenshot",
  wait: "wait",
  tabs: "tabs",
  activate: "activate",
  close: "close",
  evaluate: "evaluate",
  vision: "vision",
  get_images: "images",
  console: "console",
});

const BROWSER_NAME = /^(user_browser_|browser_|browser\.)(.+)$/;

const finite = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function emptyStep(where: BrowserStep["where"], browser: string | null): BrowserStep {
  return { kind: "other", where, browser, url: null, tab: null, ref: null, selector: null, x: null, y: null, text: null, key: null, direction: null, value: null, submit: false };
}

/** The browser step a tool call makes, or null when the tool is no browser step. */
export function parseBrowserTool(name: string, args: Args): BrowserStep | null {
  const m = BROWSER_NAME.exec(stripConnectorPrefix(name));
  if (!m) return null;
  const [, prefix, action] = m as unknown as [string, string, string];
  const where = prefix === "browser_" ? "cloud" : "user";
  const browser = argText(args, "browser");
  if (action === "exec") {
    const code = argText(args, "code");
    if (code !== null) return { ...emptyStep(where, browser), ...readScript(code), script: true };
  }
  const step = emptyStep(where, browser);
  step.kind = ACTION_KINDS[action] ?? "other";
  const navAction = argText(args, "action");
  if (action === "navigate" && (navAction === "back" || navAction === "forward" || navAction === "reload")) step.kind = navAction;
  step.url = argText(args, "url");
  step.tab = argText(args, "tab");
  const ref = argText(args, "ref");
  step.ref = ref === null ? null : ref.replace(/^@/, "");
  step.selector = argText(args, "selector");
  step.x = finite(args?.x);
  step.y = finite(args?.y);
  step.text = argText(args, "text");
  step.key = argText(args, "key");
  const dy = finite(args?.dy);
  step.direction = argText(args, "direction") ?? (dy === null ? null : dy > 0 ? "down" : "up");
  step.value = argText(args, "value", "label");
  step.submit = args?.submit === true;
  return step;
}

// ---- steps written as scripts -------------------------------------------------------------

interface ScriptCall {
  name: string;
  /** Positional arguments, unquoted when they were quoted. */
  positional: { text: string; quoted: boolean }[];
  named: Record<string, { text: string; quoted: boolean }>;
}

const QUOTES = new Set(['"', "'", "`"]);

/** The argument list that starts at `from` (just after "("), split at top-level commas. */
function readArguments(code: string, from: number): string[] {
  const args: string[] = [];
  let depth = 0;
  let current = "";
  for (let i = from; i < code.length; i++) {
    const c = code[i] as string;
    if (QUOTES.has(c)) {
      let j = i + 1;
      while (j < code.length && code[j] !== c) j += code[j] === "\\" ? 2 : 1;
      current += code.slice(i, j + 1);
      i = j;
      continue;
    }
    if (c === "(" || c === "[" || c === "{") depth++;
    else if (c === ")" || c === "]" || c === "}") {
      if (depth === 0) break;
      depth--;
    } else if (c === "," && depth === 0) {
      args.push(current.trim());
      current = "";
      continue;
    }
    current += c;
  }
  if (current.trim() !== "") args.push(current.trim());
  return args;
}

function unquote(raw: string): { text: string; quoted: boolean } {
  const first = raw[0];
  if (raw.length >= 2 && first !== undefined && QUOTES.has(first) && raw.endsWith(first)) {
    return { text: raw.slice(1, -1).replace(/\\(.)/g, "$1"), quoted: true };
  }
  return { text: raw, quoted: false };
}

/** Every call of one of the names in the code, in order. */
function callsOf(code: string, names: RegExp): ScriptCall[] {
  const re = new RegExp(String.raw`(?<![\w.$])(?:[A-Za-z_$][\w$]*\.)*(${names.source})\s*\(`, "g");
  const calls: ScriptCall[] = [];
  for (const m of code.matchAll(re)) {
    const call: ScriptCall = { name: m[1] as string, positional: [], named: {} };
    for (const raw of readArguments(code, (m.index ?? 0) + m[0].length)) {
      const kw = /^([A-Za-z_]\w*)\s*=(?!=)\s*([\s\S]*)$/.exec(raw);
      if (kw) call.named[kw[1] as string] = unquote((kw[2] as string).trim());
      else call.positional.push(unquote(raw));
    }
    calls.push(call);
  }
  return calls;
}

const quotedArgs = (call: ScriptCall) => call.positional.filter((a) => a.quoted).map((a) => a.text);
const namedText = (call: ScriptCall, ...names: string[]) => {
  for (const n of names) {
    const v = call.named[n];
    if (v && v.text !== "") return v.text;
  }
  return null;
};
const num = (text: string | undefined): number | null => {
  if (text === undefined || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
};

type ScriptFields = Partial<BrowserStep> & { kind: BrowserKind };

/** The kind and fields of a script step, read from its code (comment lines ignored). */
export function readScript(code: string): ScriptFields {
  const body = code
    .split(/\r?\n/)
    .filter((line) => !line.trim().startsWith("#"))
    .join("\n");

  for (const call of callsOf(body, /goto|navigate|open_url|open|visit|new_tab/)) {
    const url = namedText(call, "url") ?? quotedArgs(call)[0] ?? null;
    if (url) return { kind: call.name === "goto" || call.name === "navigate" ? "navigate" : "open", url };
  }
  if (callsOf(body, /go_back|back/).length) return { kind: "back" };
  if (callsOf(body, /reload|refresh/).length) return { kind: "reload" };
  for (const call of callsOf(body, /click_at|click/)) {
    if (call.name === "click_at") {
      const x = num(call.named.x?.text ?? call.positional[0]?.text);
      const y = num(call.named.y?.text ?? call.positional[1]?.text);
      if (x !== null && y !== null) return { kind: "click", x, y };
      continue;
    }
    const text = namedText(call, "text");
    const selector = namedText(call, "selector") ?? (text === null ? (quotedArgs(call)[0] ?? null) : null);
    if (text !== null || selector !== null) return { kind: "click", text, selector };
  }
  for (const call of callsOf(body, /type_text|type|fill|insert_text/)) {
    const quoted = quotedArgs(call);
    const text = namedText(call, "text", "value") ?? quoted[quoted.length - 1] ?? null;
    if (text === null) continue;
    const selector = namedText(call, "selector") ?? (quoted.length >= 2 ? (quoted[0] as string) : null);
    return { kind: "type", text, selector };
  }
  const press = callsOf(body, /press_key|press|key/)[0];
  if (press) return { kind: "press", key: namedText(press, "key") ?? quotedArgs(press)[0] ?? null };
  const scroll = callsOf(body, /scroll\w*/)[0];
  if (scroll) return { kind: "scroll", direction: scrollDirection(scroll) };
  if (callsOf(body, /capture_screenshot|screenshot/).length) return { kind: "screenshot" };
  const reads = callsOf(body, /js|page_info|get_text|text|html|snapshot/).length > 0;
  if (!reads && callsOf(body, /wait_for\w*|sleep/).length) return { kind: "wait" };
  if (reads) return { kind: "read" };
  return { kind: "other" };
}

function scrollDirection(call: ScriptCall): string {
  if (/up/i.test(call.name)) return "up";
  if (/down/i.test(call.name)) return "down";
  const word = namedText(call, "direction") ?? quotedArgs(call)[0];
  if (word === "up" || word === "down") return word;
  const dy = num(call.named.dy?.text ?? call.positional.find((a) => !a.quoted && num(a.text) !== null)?.text);
  return dy !== null && dy < 0 ? "up" : "down";
}

// ---- labels ---------------------------------------------------------------------------------

const ELLIPSIS_END = /(?:\.|…)+$/;
// A preview that only repeats the call ("exec(…)", "run_script()").
const BARE_CALL = /^[\w.]+\s*\([^()]*\)\s*(?:…|\.\.\.)?$/;

/** The words a script step is shown with: its preview, else its first comment; null when neither says anything. */
export function scriptLabel(code: string | null, preview: string | null): string | null {
  const clean = (text: string) => text.trim().replace(ELLIPSIS_END, "").trim();
  if (preview !== null && preview.trim() !== "" && !BARE_CALL.test(preview.trim())) {
    const label = clean(preview);
    if (label !== "") return label;
  }
  for (const line of (code ?? "").split(/\r?\n/)) {
    if (!line.trim().startsWith("#")) continue;
    const label = clean(line.trim().replace(/^#+/, ""));
    if (label !== "") return label;
  }
  return null;
}

const PAST: Readonly<Record<string, string>> = lookupTable({
  opening: "opened",
  checking: "checked",
  inspecting: "inspected",
  taking: "took",
  reading: "read",
  clicking: "clicked",
  typing: "typed",
  searching: "searched",
  scrolling: "scrolled",
  filling: "filled in",
  looking: "looked",
  going: "went",
  finding: "found",
  navigating: "navigated",
  selecting: "selected",
  submitting: "submitted",
  waiting: "waited",
  getting: "got",
  logging: "logged",
  signing: "signed",
  adding: "added",
  closing: "closed",
  switching: "switched",
  capturing: "captured",
  extracting: "extracted",
  verifying: "verified",
  entering: "entered",
  choosing: "chose",
  pressing: "pressed",
  loading: "loaded",
  visiting: "visited",
  comparing: "compared",
  collecting: "collected",
  confirming: "confirmed",
  booking: "booked",
  paying: "paid",
  sending: "sent",
  accepting: "accepted",
  dismissing: "dismissed",
  trying: "tried",
  retrying: "retried",
  starting: "started",
  continuing: "continued",
  returning: "returned",
});

/** The label with its leading "-ing" verb in the past ("Opening the page" → "Opened the page"). */
export function pastTense(label: string): string {
  const m = /^([A-Za-z]+ing)(?=$|[\s,.:;!?])([\s\S]*)$/.exec(label);
  if (!m) return label;
  const verb = m[1] as string;
  const past = PAST[verb.toLowerCase()];
  if (past === undefined) return label;
  let rest = m[2] as string;
  // "Filling in the form" keeps one "in".
  if (past.endsWith(" in") && /^\s+in\b/i.test(rest)) rest = rest.replace(/^\s+in\b/i, "");
  const first = verb[0] as string;
  return (first === first.toUpperCase() ? past.charAt(0).toUpperCase() + past.slice(1) : past) + rest;
}

// ---- masking --------------------------------------------------------------------------------

const HIDDEN = "••••••••";
const SECRET_FIELD = /password|pwd|otp|cvv|cvc|secret|token|pin|2fa|one[-_ ]?time/i;

/** A card number or similar: 13 to 24 digits, spaces and dashes, starting and ending with a digit. */
const NUMBER_LIKE = /^\d[\d -]*\d$/;

function looksLikePassword(text: string): boolean {
  if (/\s/.test(text) || charLength(text) < 8) return false;
  const classes = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^A-Za-z0-9]/].filter((re) => re.test(text)).length;
  return classes >= 3;
}

/** The typed text as it may be shown: numbers and secrets are masked. */
export function maskTyped(text: string, selector: string | null): string {
  const length = charLength(text);
  if (length >= 13 && length <= 24 && NUMBER_LIKE.test(text)) return `•••• ${text.replace(/\D/g, "").slice(-4)}`;
  if (selector !== null && SECRET_FIELD.test(selector)) return HIDDEN;
  if (looksLikePassword(text)) return HIDDEN;
  return text;
}

// ---- a step's words -------------------------------------------------------------------------

interface KindWords {
  running: string;
  done: string;
  icon: ToolIconName;
}

const KIND_WORDS: Readonly<Record<BrowserKind, KindWords>> = {
  open: { running: LABELS.opening, done: LABELS.opened, icon: "globe" },
  navigate: { running: LABELS.opening, done: LABELS.opened, icon: "globe" },
  back: { running: LABELS.goingBack, done: LABELS.wentBack, icon: "undo" },
  forward: { running: LABELS.goingForward, done: LABELS.wentForward, icon: "globe" },
  reload: { running: LABELS.reloadingThePage, done: LABELS.reloadedThePage, icon: "globe" },
  click: { running: LABELS.clicking, done: LABELS.clicked, icon: "cursor" },
  type: { running: LABELS.typing, done: LABELS.typed, icon: "keyboard" },
  press: { running: LABELS.pressing, done: LABELS.pressed, icon: "keyboard" },
  select: { running: LABELS.choosing, done: LABELS.chose, icon: "list" },
  scroll: { running: LABELS.scrolling, done: LABELS.scrolled, icon: "scroll" },
  snapshot: { running: LABELS.readingThePage, done: LABELS.readThePage, icon: "eye" },
  read: { running: LABELS.readingThePage, done: LABELS.readThePage, icon: "eye" },
  screenshot: { running: LABELS.takingAScreenshot, done: LABELS.tookAScreenshot, icon: "camera" },
  vision: { running: LABELS.lookingAtThePage, done: LABELS.lookedAtThePage, icon: "eye" },
  wait: { running: LABELS.waitingForThePage, done: LABELS.pageReady, icon: "clock" },
  tabs: { running: LABELS.checkingOpenTabs, done: LABELS.checkedOpenTabs, icon: "tabs" },
  activate: { running: LABELS.switchingTabs, done: LABELS.switchedTabs, icon: "tabs" },
  close: { running: LABELS.closingATab, done: LABELS.closedATab, icon: "tabs" },
  evaluate: { running: LABELS.runningAScriptOnThePage, done: LABELS.ranAScriptOnThePage, icon: "code" },
  images: { running: LABELS.collectingImages, done: LABELS.collectedImages, icon: "image" },
  console: { running: LABELS.readingTheConsole, done: LABELS.readTheConsole, icon: "terminal" },
  other: { running: LABELS.usingTheBrowser, done: LABELS.usedTheBrowser, icon: "globe" },
};

export interface BrowserWords {
  icon: ToolIconName;
  running: string;
  done: string;
  target?: string;
  script?: true;
}

function kindTarget(step: BrowserStep): string | undefined {
  switch (step.kind) {
    case "open":
    case "navigate":
      return step.url !== null ? host(step.url) : LABELS.aPage;
    case "click":
      return step.ref === null && step.selector !== null ? cut(step.selector, 32) : undefined;
    case "type":
      return step.text !== null ? quote(maskTyped(step.text, step.selector), 32) : undefined;
    case "press":
      return step.key ?? undefined;
    case "select":
      return step.value !== null ? quote(step.value) : undefined;
    case "scroll":
      return step.direction === "up" ? LABELS.up : step.direction === "down" ? LABELS.down : (step.direction ?? undefined);
    default:
      return undefined;
  }
}

/** The words of a browser step; a script step with a description of its own is shown with it. */
export function browserWords(step: BrowserStep, args: Args, preview: string | null): BrowserWords {
  const words = KIND_WORDS[step.kind];
  if (step.script) {
    const label = scriptLabel(textOf(objectOf(args)?.code), preview);
    if (label !== null) return { icon: words.icon, running: label, done: pastTense(label), script: true };
  }
  const out: BrowserWords = { icon: words.icon, running: words.running, done: words.done };
  const target = kindTarget(step);
  if (target !== undefined) out.target = target;
  if (step.script) out.script = true;
  return out;
}

/** The name of the browser a step runs in, as the views show it (through `stepText`). */
export function browserLabel(step: Pick<BrowserStep, "where" | "browser">): string {
  if (step.where === "cloud") return LABELS.quarnsBrowser;
  const name = step.browser?.trim() ?? "";
  if (name === "" || name.toLowerCase() === "chrome") return LABELS.yourChrome;
  if (name.toLowerCase() === "safari") return LABELS.yourSafari;
  return name;
}
