import { isAutoAllowAction } from "./autoAllow";
import { isPlainObject } from "./text";

// The raw request as the service sends it (snake_case); unknown fields are kept.
export interface RawApprovalRequest {
  description?: unknown;
  command?: unknown;
  tool?: unknown;
  tool_name?: unknown;
  name?: unknown;
  pattern_key?: unknown;
  sensitive?: unknown;
  kind?: unknown;
  auto_key?: unknown;
  ask_key?: unknown;
  choices?: unknown;
  hold?: unknown;
  what?: unknown;
  swarm?: unknown;
  [k: string]: unknown;
}

export type SensitiveKind = "payment" | "money" | "destructive" | "merge" | "release" | "signing" | "deletion";

export interface ApprovalWhat {
  id: string;
  target?: string;
}

const ASK_MARKER_RE = /^\[\[quarn-ask:([A-Za-z0-9_.:-]{1,64})\]\]\r?\n/;
const PLUGIN_RULE_SUFFIX = " (plugin approval rule)";
const PLUGIN_ASK_PREFIX = "plugin_rule:quarn_ask:";
const NOT_IN_AUTO = "Not allowed in Auto yet.";
const PAYMENT_TOOL_RE = /^(?:request_payment|pay|payment_|payment\.|payments\.)/i;

// Searched in this order; the first kind whose words appear wins. Gaps are bounded ({0,300}) so a
// scan stays linear in the length of whatever text the request carries.
const KIND_PATTERNS: readonly [SensitiveKind, RegExp][] = [
  [
    "payment",
    /\b(?:pay|pays|paying|payments?|checkout|check out|purchase[sd]?|purchasing|buy|buys|buying|subscribe|subscribing|stripe)\b|\bplace (?:an |the )?order\b/i,
  ],
  [
    "money",
    /\b(?:wire|bank) transfers?\b|\bpayouts?\b|\bsend(?:ing)? (?:money|funds|\$\s?\d|\d[\d,.]{0,20}\s?(?:usd|cad|eur|gbp|dollars?|euros?))|\brefunds?\b|\brefunding\b/i,
  ],
  [
    "destructive",
    /\bgit\s+reset\s+--hard\b|\bgit\s+clean\s+-\w*f|\bgit\s+push\b[^\n;&|]{0,300}(?:--force\b|\s-f\b)|\bdrop\s+(?:table|database|schema)\b|\btruncate\b|\bmkfs\b|\bdd\b[^\n;&|]{0,300}\bof=|\bshred\b|\bchmod\s+-R\s+777\b|>\s*\/dev\/(?:sd|nvme|disk|hd|mmcblk)|\b(?:format|wipe|erase)\s+(?:the\s+|a\s+|your\s+)?(?:disk|drive|volume)\b|\bdiskutil\s+erase/i,
  ],
  ["merge", /\bmerg(?:e|es|ed|ing)\b/i],
  [
    "release",
    /\b(?:release|deploy|deploys|deploying|publish|publishing|rollout|roll out)\b|\bnpm\s+publish\b|\bgit\s+tag\b|\bkubectl\s+(?:apply|rollout)\b|\bterraform\s+apply\b/i,
  ],
  [
    "signing",
    /\bsign(?:ed|ing)?\b(?!\s*(?:in|up|out|on)\b)(?!-(?:in|up|out|on)\b)|\bcodesign\b|\bgpg\b[^\n;&|]{0,300}(?:--sign|-s\b|--clearsign|--detach-sign)|\be-sign\b|\bdocusign\b|\bnotari[sz](?:e|ed|ing|ation)\b/i,
  ],
  [
    "deletion",
    /\brm\b|\bdelet(?:e|es|ed|ing)\b|\bremove permanently\b|\bpermanently remove\b|\bunlink\b|\brecursive(?:ly)? delet|\bcancel(?:s|led|ling)?\b|\bdeactivat(?:e|es|ed|ing)\b|\bclos(?:e|es|ing) (?:\w+ )?account\b/i,
  ],
];

export function sensitiveKindOf(toolName: string, texts: readonly string[]): SensitiveKind | null {
  if (PAYMENT_TOOL_RE.test(toolName)) return "payment";
  for (const [kind, re] of KIND_PATTERNS) if (texts.some((t) => re.test(t))) return kind;
  return null;
}

const DESTRUCTIVE_WHATS = new Set([
  "discardChanges",
  "forcePush",
  "deleteBranch",
  "dropData",
  "eraseDisk",
  "deleteAt",
  "delete",
]);
const DESTRUCTIVE_KINDS = new Set(["destructive", "deletion"]);
const ON_USER_COMPUTER_RE =
  /\bon (?:your|the user['’]s) (?:own )?(?:mac|macbook|pc|computer|laptop|desktop|machine|windows pc|linux pc|device)\b/i;
const CLOUD_BROWSER_RE = /\bcloud browser\b/i;
const DELETE_COMMANDS = new Set(["rm", "unlink", "shred", "trash", "srm", "remove-item", "ri", "del", "rmdir", "rd"]);

function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function homeShort(path: string): string {
  return path.replace(/^(?:\/Users\/[^/\s]+|\/home\/[^/\s]+|[A-Za-z]:\\Users\\[^\\\s]+)/, "~");
}

function cut(s: string, max: number): string {
  return s.length <= max ? s : `${s.slice(0, max - 1)}…`;
}

// Words of a shell command line, without quotes; good enough to find the paths a command names.
function shellWords(command: string): string[] {
  return command.match(/"[^"]*"|'[^']*'|[^\s;&|]+|[;&|]+/g)?.map((w) => w.replace(/^["']|["']$/g, "")) ?? [];
}

function firstDeletePath(command: string): string | null {
  const words = shellWords(command);
  for (let i = 0; i < words.length; i++) {
    const w = (words[i] ?? "").toLowerCase();
    if (!DELETE_COMMANDS.has(w)) continue;
    for (let j = i + 1; j < words.length; j++) {
      const arg = words[j] ?? "";
      if (/^[;&|]+$/.test(arg)) break;
      // Options: "-rf" and, for the Windows commands, switches such as "/q".
      if (arg.startsWith("-") || (["del", "rd", "rmdir"].includes(w) && /^\/[a-z]$/i.test(arg))) continue;
      if (arg === "/" || arg === "~") return null;
      return arg;
    }
  }
  return null;
}

const INSTRUCTION_FILE_RE = /(?:AGENTS|CLAUDE|GEMINI|QUARN)\.md\b|\.(?:cursorrules|windsurfrules)\b/i;
const INSTRUCTION_PATH_RE = /[^\s'"]*(?:(?:AGENTS|CLAUDE|GEMINI|QUARN)\.md|\.cursorrules|\.windsurfrules)/i;
const WRITES_RE = /(?:>|\btee\b|\bwrit(?:e|es|ing)\b|\bedit(?:s|ing)?\b|\bsed\s+-i|\bcp\b|\bmv\b|\bapply_patch\b|\bmodify\b)/i;

const WHAT_RULES: readonly [string, (text: string) => boolean, ((text: string) => string | undefined)?][] = [
  [
    "changeInstructions",
    (t) => INSTRUCTION_FILE_RE.test(t) && WRITES_RE.test(t),
    (t) => {
      const m = INSTRUCTION_PATH_RE.exec(t);
      return m ? cut(homeShort(m[0]), 60) : undefined;
    },
  ],
  [
    "runRemoteScript",
    (t) => /\b(?:curl|wget)\b[^\n|]{0,300}\|\s*(?:sudo\s+)?(?:ba|z|da)?sh\b|\b(?:iwr|irm)\b[^\n|]{0,300}\|\s*iex\b/i.test(t),
  ],
  [
    "upload",
    (t) =>
      /\bcurl\b[^\n]{0,300}\s(?:-T|--upload-file|-F|--form|--data-binary\s+@|-d\s+@)|\bscp\b|\brsync\b[^\n]{0,300}\S:|\baws\s+s3\s+(?:cp|sync)\b|\bgsutil\s+cp\b|\brclone\s+(?:copy|sync)\b/i.test(
        t,
      ),
    (t) => {
      const m = /(?:https?|s3|gs):\/\/([^\s/:'"]+)/i.exec(t) ?? /@([^\s/:'"]+):/.exec(t);
      return m?.[1];
    },
  ],
  [
    "uninstall",
    (t) =>
      /\buninstall\b|\bapt(?:-get)?\s+(?:remove|purge)\b|\bbrew\s+(?:remove|rm)\b|\bnpm\s+(?:rm|remove)\b/i.test(t),
  ],
  [
    "install",
    (t) =>
      /\b(?:npm\s+(?:install|i|add)|pnpm\s+(?:add|install)|yarn\s+add|pip3?\s+install|apt(?:-get)?\s+install|brew\s+install|cargo\s+install|gem\s+install|go\s+install|winget\s+install|choco\s+install)\b/i.test(t),
    (t) => {
      const m = /\b(?:install|add|i)\s+(?:-\S*\s+)*([^\s-]\S*)/i.exec(t);
      return m?.[1] ? cut(m[1], 40) : undefined;
    },
  ],
  [
    "discardChanges",
    (t) => /\bgit\s+(?:reset\s+--hard|checkout\s+(?:--\s|\.)|restore\s+\.|clean\s+-\w*f|stash\s+(?:drop|clear))/i.test(t),
  ],
  ["forcePush", (t) => /\bgit\s+push\b[^\n;&|]{0,300}(?:\s--force(?:-with-lease)?\b|\s-f\b|\s\+\S)/i.test(t)],
  ["deleteBranch", (t) => /\bgit\s+(?:branch\s+-[dD]\b|push\b[^\n;&|]{0,300}\s--delete\b)/i.test(t)],
  [
    "dropData",
    (t) => /\bdrop\s+(?:table|database|schema|collection)\b|\btruncate\s+table\b|\bdropdb\b|\bflushall\b|\bflushdb\b/i.test(t),
  ],
  [
    "eraseDisk",
    (t) => /\bmkfs\b|\bdd\b[^\n;&|]{0,300}\bof=\/dev\/|\bdiskutil\s+(?:erase|zero|secureErase)|\bformat\s+[A-Za-z]:|\bwipefs\b/i.test(t),
  ],
  ["stopProcess", (t) => /\b(?:kill|killall|pkill|taskkill|stop-process)\b/i.test(t)],
  ["changePermissions", (t) => /\b(?:chmod|chown|chgrp|icacls|takeown|setfacl)\b/i.test(t)],
  [
    "changeSystemFile",
    (t) =>
      /(?:>|\btee\b|\bsed\s+-i\b|\bcp\b|\bmv\b)/i.test(t) &&
      /(?:^|\s)(?:\/etc\/|\/System\/|\/usr\/(?!local\/)|\/boot\/|C:\\Windows\\)/i.test(t),
  ],
  [
    "deleteAt",
    (t) => /(?:^|[\s;&|(])(?:rm|unlink|shred|trash|srm|remove-item|ri|del|rmdir|rd)\s/i.test(t),
    (t) => {
      const p = firstDeletePath(t);
      return p ? cut(homeShort(p), 60) : undefined;
    },
  ],
  [
    "delete",
    (t) =>
      /\bdelet(?:e|es|ing)\b|\bremove permanently\b|\berase\b/i.test(t) ||
      /(?:^|[\s;&|(])(?:rm|unlink|shred|trash|srm|remove-item|ri|del|rmdir|rd)\s/i.test(t),
  ],
];

// Requests can carry long descriptions; the summary only looks at their start, which keeps the
// scans cheap whatever the text.
const WHAT_SCAN_CHARS = 2000;

export function approvalWhat(fullText: string): ApprovalWhat | null {
  const text = fullText.slice(0, WHAT_SCAN_CHARS);
  for (const [id, matches, target] of WHAT_RULES) {
    if (!matches(text)) continue;
    const t = target?.(text);
    // "deleteAt" needs a path it may name ("/" and "~" are never named); without one "delete" applies.
    if (id === "deleteAt" && !t) continue;
    return t ? { id, target: t } : { id };
  }
  return null;
}

// Paths inside the cloud computer's work folders, written plainly (nothing the shell would expand).
function isWorkFolderPath(p: string): boolean {
  if (/[$`~\\]/.test(p) || p.split("/").includes("..")) return false;
  if (p.startsWith("/")) return p === "/opt/data/workspaces" || p.startsWith("/opt/data/workspaces/");
  return p !== "" && p !== ".";
}

// True when the command only deletes work-folder paths with plain commands (rm, unlink, rmdir …).
export function onlyDeletesInWorkFolders(command: string): boolean {
  if (!command.trim() || /[|<>`$(){}]|\\\n/.test(command)) return false;
  const parts = command.split(/&&|;|\n/).filter((p) => p.trim() !== "");
  if (parts.length === 0) return false;
  return parts.every((part) => {
    const words = shellWords(part);
    const cmd = (words[0] ?? "").toLowerCase();
    if (!DELETE_COMMANDS.has(cmd)) return false;
    const paths = words.slice(1).filter((w) => !w.startsWith("-"));
    return paths.length > 0 && paths.every(isWorkFolderPath);
  });
}

function isAnyChoice(v: unknown): v is string[] {
  return Array.isArray(v) && v.every((c) => typeof c === "string");
}

// Normalises an "approval.request" body before its fields are read; any failure keeps the request as sent.
export function readApprovalRequest<T extends RawApprovalRequest>(request: T): T & RawApprovalRequest {
  try {
    return readApprovalRequestUnsafe(request);
  } catch {
    return request;
  }
}

function readApprovalRequestUnsafe<T extends RawApprovalRequest>(request: T): T & RawApprovalRequest {
  if (!isPlainObject(request)) return request;
  const out: RawApprovalRequest = { ...request };
  const rawDescription = str(request.description);
  let description = rawDescription;
  let command = str(request.command);

  const marker = ASK_MARKER_RE.exec(description);
  if (marker) {
    description = description.slice(marker[0].length);
    out.ask_key = marker[1];
  }

  const pluginRule = command.endsWith(PLUGIN_RULE_SUFFIX);
  if (pluginRule) {
    const at = description.indexOf("\n$ ");
    if (at >= 0) {
      command = description.slice(at + 3);
      description = description.slice(0, at);
    }
  }

  const toolName = str(request.tool_name) || str(request.tool) || str(request.name);
  const patternKey = str(request.pattern_key);
  if (typeof request.sensitive !== "boolean") {
    const kind = sensitiveKindOf(toolName, [patternKey, description, command]);
    out.sensitive = kind !== null;
    if (kind) out.kind = kind;
  }

  let autoKey: string | undefined;
  const pluginAsk = patternKey.startsWith(PLUGIN_ASK_PREFIX);
  if (pluginAsk) {
    const action = patternKey.slice(PLUGIN_ASK_PREFIX.length).split(":")[0];
    if (action) autoKey = action;
  }
  if (!autoKey && marker && isAutoAllowAction(marker[1])) autoKey = marker[1];
  if (!autoKey && typeof request.auto_key === "string" && request.auto_key) autoKey = request.auto_key;
  if (autoKey) {
    out.auto_key = autoKey;
    const trimmed = description.trimEnd();
    if (trimmed.endsWith(NOT_IN_AUTO)) description = trimmed.slice(0, -NOT_IN_AUTO.length).trimEnd();
  }

  let choices = isAnyChoice(request.choices) ? [...request.choices] : undefined;
  if (choices && (out.sensitive === true || autoKey || out.ask_key || pluginAsk)) {
    choices = choices.filter((c) => c !== "always");
  }

  const helper = isPlainObject(request.swarm);
  const sendsAsUser = autoKey === "send_as_you";
  const inCloudBrowser = /^browser[_.]/i.test(toolName) || CLOUD_BROWSER_RE.test(rawDescription);
  if (request.what === undefined && !sendsAsUser && !inCloudBrowser) {
    const what = approvalWhat(helper ? rawDescription : command || description);
    if (what) out.what = what;
  }

  if (typeof request.hold !== "boolean") {
    const whatId = isPlainObject(out.what) ? str(out.what.id) : "";
    const destructive =
      DESTRUCTIVE_KINDS.has(str(out.kind)) || autoKey === "destructive" || DESTRUCTIVE_WHATS.has(whatId);
    if (destructive) {
      const onUserComputer = ON_USER_COMPUTER_RE.test(rawDescription);
      out.hold = onUserComputer || !onlyDeletesInWorkFolders(command);
    }
  }
  if (out.hold === true && choices) choices = choices.filter((c) => c !== "always" && c !== "session");

  if (choices) out.choices = choices;
  if (typeof request.description === "string" || description) out.description = description;
  if (typeof request.command === "string" || command) out.command = command;
  return out as T;
}
