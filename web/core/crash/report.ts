// Crash reports: a short note about what broke, the setting it broke in, and the text a user can
// copy or mail. Everything that leaves the page goes through redactSecrets first.

export const CRASH_NOTE_MAX = 2_000;
const FIRST_LINE_MESSAGE = 400;
const STACK_LINES = 14;
const ENV_TEXT_MAX = 200;
const MAIL_BODY_MAX = 1_500;
export const SUPPORT_ADDRESS = "support@quarn.ai";

export interface CrashEnv {
  appVersion: string;
  platform: string;
  shell: string;
  device: string;
  osVersion: string;
  locale: string | null;
  online: boolean;
  screen: string;
  signedIn: boolean;
  instanceStatus: string | null;
}

export interface CrashReport {
  id: string;
  payload: { kind: "problem"; note: string; env: CrashEnv; at: string };
}

const ID_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

/** "rep_" and 16 characters drawn evenly from the digits and lower-case letters. */
export function newReportId(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  let id = "rep_";
  while (id.length < 20) {
    for (const byte of random(new Uint8Array(16))) {
      // 252 = 7 × 36: bytes above it would favour the first characters.
      if (byte < 252 && id.length < 20) id += ID_ALPHABET[byte % 36];
    }
  }
  return id;
}

// Well-known key prefixes of payment, chat, code-hosting and cloud providers.
const KEY_PREFIXES = [
  "sk_live_", "sk_test_", "rk_live_", "rk_test_", "pk_live_", "pk_test_", "whsec_",
  "sk-ant-", "sk-proj-", "sk-", "xoxb-", "xoxp-", "xoxa-", "xapp-",
  "github_pat_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "glpat-",
  "AKIA", "ASIA", "AIza", "ya29.", "hf_", "npm_",
];
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

const REDACTIONS: [RegExp, string][] = [
  [/\bBearer\s+[A-Za-z0-9._~+/=-]{8,}/gi, "Bearer [hidden]"],
  [/\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}/g, "[hidden]"],
  [new RegExp(`\\b(?:${KEY_PREFIXES.map(escapeRe).join("|")})[A-Za-z0-9_-]{12,}`, "g"), "[hidden]"],
  [
    /\b(password|passwd|pwd|secret|token|api[_-]?key|authorization|auth|cookie|session[_-]?id)(\s*[:=]\s*)("[^"]*"|'[^']*'|\S+)/gi,
    "$1$2[hidden]",
  ],
  [/(--(?:password|token|secret|api-key))(=|\s+)("[^"]*"|'[^']*'|\S+)/gi, "$1$2[hidden]"],
  [/\b[0-9a-fA-F]{32,}\b/g, "[hidden]"],
  [/[A-Za-z0-9+/_-]{40,}={0,2}/g, "[hidden]"],
  [/\b\d(?:[ -]?\d){12,18}\b/g, "[hidden]"],
  [/([?&](?:token|code|key|secret|access_token|refresh_token|sig|signature)=)[^&#\s"'<>]*/gi, "$1[hidden]"],
];

/** Hides tokens, keys, passwords, long opaque strings and card-like numbers, rule by rule. */
export function redactSecrets(text: string): string {
  let out = text;
  for (const [pattern, replacement] of REDACTIONS) out = out.replace(pattern, replacement);
  return out;
}

/** Every URL in a text without its query and fragment. */
export function stripUrlParts(text: string): string {
  return text.replace(/\b([a-z][a-z0-9+.-]*:\/\/[^\s?#"'<>()]*)[?#][^\s"'<>()]*/gi, "$1");
}

const chars = (s: string) => Array.from(s);
const cut = (s: string, n: number) => (chars(s).length > n ? chars(s).slice(0, n).join("") : s);

function lines(text: string | undefined | null): string[] {
  if (!text) return [];
  return redactSecrets(stripUrlParts(text))
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .slice(0, STACK_LINES);
}

/** What broke, where, with the first lines of both stacks, at most CRASH_NOTE_MAX characters. */
export function crashNote(error: { message?: string; stack?: string }, boundary: string, componentStack?: string | null): string {
  const message = redactSecrets(stripUrlParts(error.message ?? ""));
  const out = [`Screen crashed (${boundary}): ${cut(message, FIRST_LINE_MESSAGE)}`];
  const stack = lines(error.stack);
  // Engines that repeat the message as the stack's first line.
  const head = cut(message, 60);
  if (stack.length && head && stack[0]!.includes(head)) stack.shift();
  if (stack.length) out.push("", "Stack:", ...stack);
  const components = lines(componentStack);
  if (components.length) out.push("", "Component stack:", ...components);
  while (chars(out.join("\n")).length > CRASH_NOTE_MAX && out.length > 1) out.pop();
  return cut(out.join("\n"), CRASH_NOTE_MAX);
}

/** The report as a user would copy or mail it. */
export function crashReportText({ id, payload }: CrashReport): string {
  const { env } = payload;
  const rows = [
    payload.note,
    "",
    "— Details —",
    `App: Quarn AI ${env.appVersion} (${env.shell}, ${env.platform})`,
    `Browser: ${env.device} · ${env.osVersion}`,
    ...(env.locale ? [`Language: ${env.locale}`] : []),
    `Online: ${env.online ? "yes" : "no"}`,
    `Page: ${env.screen}`,
    `Time: ${payload.at}`,
    `Report: ${id}`,
  ];
  return redactSecrets(rows.join("\n"));
}

/** A new mail to support with `text` as its body, cut so that mail programs take the link. */
export function supportMailLink(subject: string, text: string): string {
  const body = chars(text).length > MAIL_BODY_MAX ? cut(text, MAIL_BODY_MAX - 1) + "…" : text;
  return `mailto:${SUPPORT_ADDRESS}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

/** The mail link of "Email instead": the report text, cut so that mail programs take it. */
export function crashMailLink(report: CrashReport): string {
  return supportMailLink("Quarn AI crash report", crashReportText(report));
}

/** A path without query and fragment, ids replaced by ":id" so that reports group by screen. */
export function crashPathPattern(path: string): string {
  const bare = path.replace(/[?#].*$/s, "");
  const out = bare
    .split("/")
    .map((seg) => (/^[0-9a-fA-F-]{8,}$/.test(seg) || /^[A-Za-z0-9_-]{16,}$/.test(seg) || /\d{3}/.test(seg) ? ":id" : seg))
    .join("/");
  return out === "" ? "/" : out;
}

const major = (v: string | undefined) => (v ?? "").split(".")[0] ?? "";

export function browserFromUserAgent(ua: string): string {
  let m = /\b(?:Edg|EdgA|EdgiOS)\/([\d.]+)/.exec(ua);
  if (m) return `Edge ${major(m[1])}`;
  m = /\b(?:Firefox|FxiOS)\/([\d.]+)/.exec(ua);
  if (m) return `Firefox ${major(m[1])}`;
  m = /\b(?:Chrome|CriOS)\/([\d.]+)/.exec(ua);
  if (m) return `Chrome ${major(m[1])}`;
  if (/\bSafari\//.test(ua)) {
    m = /\bVersion\/([\d.]+)/.exec(ua);
    if (m) return `Safari ${m[1]}`;
  }
  return "Browser";
}

export function osFromUserAgent(ua: string): string {
  let m = /\b(?:iPhone|iPad|iPod)\b.*?\bOS (\d+)_(\d+)/.exec(ua);
  if (m) return `iOS ${m[1]}.${m[2]}`;
  m = /\bAndroid ([\d.]+)/.exec(ua);
  if (m) return `Android ${m[1]}`;
  m = /\bMac OS X ([\d_.]+)/.exec(ua);
  if (m) return `macOS ${m[1]!.replace(/_/g, ".")}`;
  m = /\bWindows NT ([\d.]+)/.exec(ua);
  if (m) return `Windows ${m[1] === "10.0" ? "10+" : m[1]}`;
  if (/\bCrOS\b/.test(ua)) return "ChromeOS";
  if (/\bLinux\b/.test(ua)) return "Linux";
  return "Unknown";
}

/** What the report says about the app and the page; every text is cut to 200 characters. */
export interface EnvSource {
  host: { kind: string; platform: string; version?: string; device?: { platform?: string } } | null;
  userAgent: string;
  language: string | null;
  online: boolean;
  path: string;
}

export function crashEnv({ host, userAgent, language, online, path }: EnvSource): CrashEnv {
  const platform = !host ? "unknown" : host.platform === "web" ? "web" : host.device?.platform || host.platform;
  const text = (s: string) => cut(s, ENV_TEXT_MAX);
  return {
    appVersion: text(host?.version || "dev"),
    platform: text(platform),
    shell: text(host?.kind ?? "unknown"),
    device: text(browserFromUserAgent(userAgent)),
    osVersion: text(osFromUserAgent(userAgent)),
    locale: language ? text(language) : null,
    online,
    screen: text(crashPathPattern(path)),
    signedIn: false,
    instanceStatus: null,
  };
}

export function buildCrashReport(note: string, env: CrashEnv, now: Date = new Date(), id: string = newReportId()): CrashReport {
  return { id, payload: { kind: "problem", note, env, at: now.toISOString() } };
}
