// Pairing a computer or browser by its code: a code in the page's address, what the request
// says about itself, the user's confirmation, and the approval. The devices page, the app root
// (a code in the address) and the connections page share these.

import { errorMessage, isNotFound } from "../../core/client/errors";
import type { Translator } from "../../core/i18n/translator";
import type { ConfirmRequest } from "../../kit/confirm";

export interface PairingClient {
  pairInfo(code: string): Promise<unknown>;
  approveNode(code: string): Promise<unknown>;
  denyPairing(code: string): Promise<unknown>;
}

export interface PairRequestSummary {
  name: string;
  os: string;
  kind: "computer" | "browser";
  /** Where the request came from ("203.0.113.9 · Quarn AI app"), or "" when unknown. */
  from: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const field = (v: unknown, key: string): unknown => (typeof v === "object" && v !== null ? (v as Record<string, unknown>)[key] : undefined);

/** The operating system as people call it: "macOS 14.5", "Windows 11", "Linux". */
export function osLabel(os: string): string {
  const text = os.trim();
  const lower = text.toLowerCase();
  if (lower.startsWith("mac")) {
    const version = /\d+(?:\.\d+)*/.exec(text)?.[0];
    return version ? `macOS ${version}` : "macOS";
  }
  if (lower.startsWith("darwin")) return "macOS";
  if (lower.startsWith("win")) {
    // "win32" and "Windows_NT" name the platform, not a version.
    const version = text.replace(/^(win32|win64|windows_nt)\b/i, "");
    const dotted = /(\d+)(?:\.(\d+))?(?:\.(\d+))?/.exec(version);
    if (dotted?.[3] !== undefined) return Number(dotted[3]) >= 22_000 ? "Windows 11" : "Windows 10";
    return dotted ? `Windows ${dotted[1]}` : "Windows";
  }
  if (lower.startsWith("linux")) return "Linux";
  return text;
}

const AGENT_MAX = 48;
const IP_MAX = 64;
const BROWSER_TOKENS: readonly [RegExp, (m: RegExpExecArray) => string][] = [
  [/\bQuarn[\w-]*\/[\w.]+/, (m) => m[0].replace("/", " ")],
  [/\bEdg\/(\d[\w.]*)/, (m) => `Edge ${m[1]}`],
  [/\bFirefox\/(\d[\w.]*)/, (m) => `Firefox ${m[1]}`],
  [/\bChrome\/(\d[\w.]*)/, (m) => `Chrome ${m[1]}`],
  [/\bVersion\/([\d.]+)[^)]*?\bSafari\b/, (m) => `Safari ${m[1]}`],
];

const chars = (text: string, max: number) => [...text].slice(0, max).join("");

/** A short name of the program that asked: the app, the command line, or a browser and version. */
export function agentLabel(agent: string): string {
  // eslint-disable-next-line no-control-regex
  const text = agent.replace(/[\u0000-\u001f\u007f]/g, "").trim();
  const lower = text.toLowerCase();
  if (lower.startsWith("quarn-cli")) return "Quarn command line";
  if (lower.startsWith("quarn-app") || lower.startsWith("ambrel-node") || lower.startsWith("quarn-node")) return "Quarn AI app";
  if (!text.includes("/")) return chars(text, AGENT_MAX);
  for (const [re, show] of BROWSER_TOKENS) {
    const m = re.exec(text);
    if (m) return chars(show(m), AGENT_MAX);
  }
  return chars(text.split(/[\s(]/)[0] ?? "", AGENT_MAX);
}

/** The requester's address and program, joined by " · ". */
export function requesterLabel(requester: unknown): string {
  const ip = chars(str(field(requester, "ip")).trim(), IP_MAX);
  const agent = agentLabel(str(field(requester, "agent")));
  return [ip, agent].filter((part) => part !== "").join(" · ");
}

/** What the confirmation shows of a pairing request. */
export function pairRequestSummary(info: unknown): PairRequestSummary {
  return {
    name: str(field(info, "name")),
    os: osLabel(str(field(info, "os"))),
    kind: field(info, "platform") === "browser" ? "browser" : "computer",
    from: requesterLabel(field(info, "requester")),
  };
}

export type PairOutcome = { status: "declined" } | { status: "approved"; name: string; deviceId: string | null };

/** Reads the request, asks the user unless already confirmed, and approves or refuses it. */
export async function pairComputerByCode(
  client: PairingClient,
  code: string,
  { ask, confirmed = false }: { ask: (summary: PairRequestSummary) => Promise<boolean> | boolean; confirmed?: boolean },
): Promise<PairOutcome> {
  const summary = pairRequestSummary(await client.pairInfo(code));
  if (!confirmed && !(await ask(summary))) {
    await client.denyPairing(code).catch(() => undefined);
    return { status: "declined" };
  }
  const answer = await client.approveNode(code);
  const name = str(field(answer, "name")) || summary.name;
  const deviceId = str(field(answer, "deviceId")) || null;
  return { status: "approved", name, deviceId };
}

/**
 * The confirmation of a request ("app.lib.pairConfirm" texts): it names the computer or browser
 * and where the request came from, and opens on Cancel, so Enter alone never lets one in.
 */
export function pairConfirmRequest(summary: PairRequestSummary, t: Translator): ConfirmRequest {
  const [title = "", ...rest] = t(summary.kind, { name: summary.name, os: summary.os }).split("\n\n");
  const body = [...rest, summary.from ? t("requestedFrom", { from: summary.from }) : ""].filter(Boolean).join("\n\n");
  return { title, body, confirmLabel: t("allow"), danger: true };
}

export interface ConfirmDeps {
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  /** "app.lib.pairConfirm" texts. */
  t: Translator;
}

/** Reads the request, asks the user, and approves or refuses it. */
export function confirmPairing(client: PairingClient, code: string, { confirm, t }: ConfirmDeps): Promise<PairOutcome> {
  return pairComputerByCode(client, code, { ask: (summary) => confirm(pairConfirmRequest(summary, t)) });
}

/** The approved device's name, or null when the user declined. */
export async function approveNodeByCode(client: PairingClient, code: string, deps: ConfirmDeps): Promise<string | null> {
  const outcome = await confirmPairing(client, code, deps);
  return outcome.status === "approved" ? outcome.name : null;
}

/** What a failed pairing says: a code the service does not know reads as a wrong code. */
export function pairErrorText(err: unknown, t: Translator): string {
  return isNotFound(err) ? t("invalid") : errorMessage(err);
}

const ADDRESS_CODE = /^[A-Za-z0-9-]{4,24}$/;

/**
 * The pairing code in the page's address ("pair" on /app/devices or /app/connections), once per
 * page life: `taken` remembers the codes already handed out.
 */
export function pairCodeFromUrl(pathname: string, query: URLSearchParams, taken: Set<string>): string | null {
  const path = pathname.replace(/\/+$/, "");
  if (path !== "/app/devices" && path !== "/app/connections") return null;
  const code = query.get("pair")?.trim() ?? "";
  if (!ADDRESS_CODE.test(code) || taken.has(code)) return null;
  taken.add(code);
  return code;
}
