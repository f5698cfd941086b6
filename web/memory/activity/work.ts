// Today's work: the tool steps of the chats the user had today, summed up as the apps, sites and
// services the assistant used, the files it read and changed, its commands and payments; and how
// much it learned that day. Pure, apart from `loadWork`, which reads the chats through the client.

import { isPlainObject } from "../../core/guards";
import { buildTranscript, host, isQuietCall, isRunActiveState, isToolFailure, parseBrowserTool, stepSummary, type ToolCall } from "../../conversation";
import { startOfDay, timeOf } from "./log";

/** Catalogue keys of the apps the page names itself. */
export type AppLabel = "web" | "computer" | "memory" | "browserOwn" | "browserCloud" | "email" | "calendar" | "messages" | "github" | "music" | "home" | "payments";

export interface AppUse {
  id: string;
  /** A connection's or a site's name; empty when `labelKey` names it. */
  label: string;
  labelKey?: AppLabel;
  kind: "computer" | "service" | "site" | "quarn";
  connectionId: string | null;
  ownBrowser: boolean;
  count: number;
  verbs: string[];
  /** The sites opened in the user's own browser. */
  opened?: string[];
}

export interface FileUse {
  name: string;
  /** The chats it was read or changed in, by id. */
  chats: string[];
}

export interface Step {
  verb: string;
  target: string;
  failed: boolean;
}

export interface ChatWork {
  sessionId: string;
  title: string | null;
  steps: Step[];
  calls: number;
  lastAt: number;
}

export interface Connection {
  id: string;
  name: string;
  connected: boolean;
}

export interface WorkSummary {
  apps: AppUse[];
  filesRead: FileUse[];
  filesChanged: FileUse[];
  commands: number;
  payments: number;
  access: (Connection & { usedToday: boolean })[];
  chats: ChatWork[];
  empty: boolean;
}

export interface TodayChat {
  sessionId: string;
  title: string | null;
  lastAt: number;
  calls: readonly ToolCall[];
}

const READS = new Set(["read_file", "file_read", "node_read_file", "vision_analyze", "file_inspect"]);
const WRITES = new Set(["write_file", "node_write_file", "node_put_file", "patch", "edit_file", "document_create", "spreadsheet_create", "office_edit", "file_convert"]);
const UPLOADED = new Set(["vision_analyze", "file_inspect", "document_create", "spreadsheet_create", "file_convert"]);
const MCP = /^mcp_([a-z0-9]+)_/i;

const CATEGORY_APPS: Readonly<Record<string, [AppLabel, AppUse["kind"]]>> = {
  email: ["email", "service"],
  calendar: ["calendar", "service"],
  message: ["messages", "service"],
  github: ["github", "service"],
  music: ["music", "service"],
  home: ["home", "service"],
  payment: ["payments", "service"],
  terminal: ["computer", "computer"],
  code: ["computer", "computer"],
  file: ["computer", "computer"],
  files: ["computer", "computer"],
  device: ["computer", "computer"],
  search: ["web", "site"],
  memory: ["memory", "quarn"],
};

const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const lastPiece = (path: string): string => path.split(/[\\/]/).filter(Boolean).pop() ?? "";

function fileName(call: ToolCall): string {
  const a = call.args ?? {};
  if (UPLOADED.has(call.name) && str(a.name)) return lastPiece(str(a.name));
  for (const key of ["path", "file_path", "filename", "file", "target", "name", "output_path"]) {
    const piece = lastPiece(str(a[key]));
    if (piece) return piece;
  }
  return "";
}

const failedCall = (call: ToolCall): boolean => call.status === "failed" || isToolFailure(call.result);

/** The connection a connected service's step belongs to. */
function connectionOf(name: string, connections: readonly Connection[]): Connection | null {
  const server = MCP.exec(name)?.[1]?.toLowerCase();
  if (!server) return null;
  return connections.find((c) => c.id.toLowerCase() === server || c.name.replace(/\s+/g, "").toLowerCase() === server) ?? null;
}

const KIND_RANK = (a: AppUse): number => (a.kind === "computer" ? 0 : a.ownBrowser ? 1 : a.kind === "service" ? 2 : a.kind === "site" ? 3 : 4);

export function activityModel(chats: readonly TodayChat[], connections: readonly Connection[] = []): WorkSummary {
  const apps = new Map<string, AppUse>();
  const reads = new Map<string, Set<string>>();
  const writes = new Map<string, Set<string>>();
  const used = new Set<string>();
  let commands = 0;
  let payments = 0;
  const tally = (app: Omit<AppUse, "count" | "verbs">, verb: string) => {
    const known = apps.get(app.id) ?? { ...app, count: 0, verbs: [] };
    known.count++;
    if (verb && !known.verbs.includes(verb)) known.verbs.push(verb);
    apps.set(app.id, known);
  };
  const fixed = (key: AppLabel, kind: AppUse["kind"], verb: string, more: Partial<AppUse> = {}) =>
    tally({ id: key, label: "", labelKey: key, kind, connectionId: null, ownBrowser: false, ...more }, verb);
  const note = (files: Map<string, Set<string>>, name: string, chat: string) => {
    if (!name) return;
    const set = files.get(name) ?? new Set<string>();
    set.add(chat);
    files.set(name, set);
  };

  const chatsOut: ChatWork[] = chats.map((chat) => {
    const steps: Step[] = [];
    for (const call of chat.calls) {
      if (isQuietCall(call)) continue;
      const d = stepSummary(call.name, call.args, call.preview);
      const failed = failedCall(call);
      steps.push({ verb: d.done, target: d.target ?? "", failed });
      const name = call.name.toLowerCase();
      if (d.category === "payment") payments++;
      if (d.category === "terminal") commands++;
      if (!failed && READS.has(name)) note(reads, fileName(call), chat.sessionId);
      if (!failed && WRITES.has(name)) note(writes, fileName(call), chat.sessionId);

      const connection = connectionOf(call.name, connections);
      if (connection) {
        used.add(connection.id);
        tally({ id: `connection:${connection.id}`, label: connection.name, kind: "service", connectionId: connection.id, ownBrowser: false }, d.done);
        continue;
      }
      const browser = parseBrowserTool(call.name, call.args);
      if (browser) {
        const site = browser.url ? host(browser.url) : "";
        if (browser.where === "user") {
          fixed("browserOwn", "site", site ? "" : d.done, { ownBrowser: true });
          const own = apps.get("browserOwn")!;
          if (site && !(own.opened ??= []).includes(site)) own.opened.push(site);
        }
        else if (site) tally({ id: `site:${site}`, label: site, kind: "site", connectionId: null, ownBrowser: false }, d.done);
        else fixed("browserCloud", "quarn", d.done);
        continue;
      }
      if (name === "web_extract" || name === "web_fetch") {
        const url = str(call.args?.url) || str(call.args?.urls);
        const site = url ? host(url) : "";
        if (site) tally({ id: `site:${site}`, label: site, kind: "site", connectionId: null, ownBrowser: false }, d.done);
        else fixed("web", "site", d.done);
        continue;
      }
      const mapped = CATEGORY_APPS[d.category];
      if (mapped) fixed(mapped[0], mapped[1], d.done);
    }
    return { sessionId: chat.sessionId, title: chat.title, steps, calls: steps.length, lastAt: chat.lastAt };
  });

  const labelOf = (a: AppUse) => a.label || a.labelKey || "";
  const files = (m: Map<string, Set<string>>): FileUse[] =>
    [...m].map(([name, set]) => ({ name, chats: [...set] })).sort((a, b) => a.name.localeCompare(b.name));
  const appList = [...apps.values()].sort((a, b) => KIND_RANK(a) - KIND_RANK(b) || b.count - a.count || labelOf(a).localeCompare(labelOf(b)));
  return {
    apps: appList,
    filesRead: files(reads),
    filesChanged: files(writes),
    commands,
    payments,
    access: connections.filter((c) => c.connected).map((c) => ({ ...c, usedToday: used.has(c.id) })),
    chats: chatsOut,
    empty: chatsOut.every((c) => c.calls === 0) && apps.size === 0,
  };
}

export interface MemoryCounts {
  learned: number;
  added: number;
}

/** Facts dated today: learned by the assistant, or added by the user (imports are neither). */
export function memoryCounts(answer: unknown, dayStart: number): MemoryCounts {
  const counts = { learned: 0, added: 0 };
  const visit = (node: unknown) => {
    if (!isPlainObject(node)) return;
    for (const fact of Array.isArray(node.facts) ? node.facts : []) {
      if (!isPlainObject(fact)) continue;
      const at = timeOf(fact.addedAt ?? fact.added_at ?? fact.created_at ?? fact.createdAt);
      if (at < dayStart) continue;
      if (fact.source === "user") counts.added++;
      else if (fact.source !== "import") counts.learned++;
    }
    for (const child of Array.isArray(node.children) ? node.children : []) visit(child);
  };
  const roots = Array.isArray(answer) ? answer : isPlainObject(answer) ? (answer.tree ?? answer.nodes ?? answer.children) : [];
  for (const root of Array.isArray(roots) ? roots : []) visit(root);
  return counts;
}

/** The connections answer read leniently. */
export function readConnections(answer: unknown): Connection[] {
  const list = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.connections) ? answer.connections : [];
  return list
    .filter(isPlainObject)
    .map((c) => ({ id: str(c.id), name: str(c.name) || str(c.id), connected: c.connected === true || c.status === "connected" }))
    .filter((c) => c.id !== "");
}

/** How many of today's chats are read; the rest are counted. */
export const CHATS_READ = 12;

export interface TodayWork {
  summary: WorkSummary;
  memory: MemoryCounts | null;
  /** Chats that could not be read, and chats beyond those read. */
  failed: number;
  more: number;
}

interface WorkClient {
  sessions(limit?: number): Promise<{ id: string; title: string | null; last_active: number | null; [key: string]: unknown }[]>;
  connections(): Promise<unknown>;
  memory(): Promise<unknown>;
  messages(id: string): Promise<readonly unknown[]>;
}

const messageAt = (m: Record<string, unknown>): number => timeOf(m.timestamp ?? m.created_at ?? m.createdAt);

export async function loadWork(client: WorkClient, now: number): Promise<TodayWork> {
  const midnight = startOfDay(now);
  const [sessions, connections, memory] = await Promise.all([
    client.sessions(50),
    client.connections().then(readConnections, () => []),
    client.memory().then((m) => memoryCounts(m, midnight), () => null),
  ]);
  const today = sessions.filter((s) => timeOf(s.last_active) >= midnight).sort((a, b) => timeOf(b.last_active) - timeOf(a.last_active));
  const read = today.slice(0, CHATS_READ);
  const answers = await Promise.allSettled(read.map((s) => client.messages(s.id)));
  const chats: TodayChat[] = [];
  let failed = 0;
  answers.forEach((answer, i) => {
    const session = read[i]!;
    if (answer.status === "rejected") {
      failed++;
      return;
    }
    const all = answer.value.filter(isPlainObject);
    // Only today's part of a long chat, when its messages say when they were sent.
    const dated = all.length > 0 && all.every((m) => messageAt(m) > 0);
    const messages = dated ? all.filter((m) => messageAt(m) >= midnight) : all;
    const rows = buildTranscript(messages, [], { running: isRunActiveState(session.run_state) });
    chats.push({ sessionId: session.id, title: session.title, lastAt: timeOf(session.last_active), calls: rows.flatMap((r) => r.tools) });
  });
  return { summary: activityModel(chats, connections), memory, failed, more: Math.max(0, today.length - CHATS_READ) };
}
