// A saved copy of the store for the local run: accounts, devices, tokens (by hash), chats with
// their history, memory and skills, calendars, to-dos, automations and agents, and the generic
// store's documents, in one JSON file written atomically a moment after each change. Tests keep
// everything in memory.

import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { genericFor } from "./generic/store";
import { timeFor, type SavedTime } from "./time/data";
import { hubFor, type ApprovalRecord, type RunRecord } from "./live/hub";
import { restoreMemory, savedMemory } from "./memory/routes";
import type { MemoryData } from "./memory/store";
import type { AccessGrant, Device, EduProfile, Passkey, RefreshGrant, State, User } from "./state";

const VERSION = 1;
const SAVE_DELAY_MS = 200;

interface SavedSession {
  id: string;
  userId: string | null;
  title: string | null;
  createdAt: number;
  lastActive: number;
  pinned: boolean;
  archived: boolean;
  lastSeq: number;
  messages: unknown[];
  runs: RunRecord[];
  approvals: ApprovalRecord[];
}

interface Saved {
  version: number;
  users: User[];
  devices: Device[];
  access: [string, AccessGrant][];
  refresh: [string, RefreshGrant][];
  sessions: SavedSession[];
  documents: [string, unknown][];
  /** Absent in files saved before passkeys and learner profiles were kept. */
  passkeys?: Passkey[];
  eduProfiles?: [string, EduProfile][];
  /** Each account's memory and skills; absent in files saved before they were kept. */
  memory?: [string, MemoryData][];
  /** Calendars, events, to-dos, automations and agents by user (absent in older files). */
  time?: [string, SavedTime][];
}

function snapshot(state: State): Saved {
  const hub = hubFor(state);
  const now = state.now();
  return {
    version: VERSION,
    users: [...state.users.values()],
    devices: [...state.devices.values()],
    access: [...state.access].filter(([, g]) => g.expiresAt > now),
    refresh: [...state.refresh].filter(([, g]) => !g.used && !g.revoked),
    sessions: [...hub.sessions.values()].map((s) => ({
      id: s.id,
      userId: s.userId,
      title: s.title,
      createdAt: s.createdAt,
      lastActive: s.lastActive,
      pinned: s.pinned,
      archived: s.archived,
      lastSeq: hub.lastSeq(s),
      messages: s.messages,
      runs: s.runs,
      approvals: s.approvals,
    })),
    documents: genericFor(state).documents(),
    passkeys: [...state.passkeys.values()],
    eduProfiles: [...state.eduProfiles],
    memory: savedMemory(state),
    time: timeFor(state).save(),
  };
}

/** Fills the store from the file; false when there is none yet. A damaged file is an error. */
export function loadState(state: State, file: string): boolean {
  let text: string;
  try {
    text = readFileSync(file, "utf8");
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === "ENOENT") return false;
    throw err;
  }
  const saved = JSON.parse(text) as Saved;
  if (saved.version !== VERSION) throw new Error(`${file}: unknown version ${saved.version}`);
  for (const u of saved.users) state.users.set(u.id, u);
  for (const d of saved.devices) state.devices.set(d.id, d);
  for (const [k, g] of saved.access) state.access.set(k, g);
  for (const [k, g] of saved.refresh) state.refresh.set(k, g);
  for (const p of saved.passkeys ?? []) state.passkeys.set(p.id, p);
  for (const [k, p] of saved.eduProfiles ?? []) state.eduProfiles.set(k, p);
  const hub = hubFor(state);
  for (const saved_ of saved.sessions) {
    const { lastSeq, ...rest } = saved_;
    const s = hub.session(rest.id, rest.userId);
    Object.assign(s, rest, { baseSeq: lastSeq });
    // A run cut short by the last stop cannot go on.
    for (const run of s.runs) {
      if (run.state !== "running") continue;
      Object.assign(run, { state: "failed", code: "instance_restarted", error: "The local service stopped during this answer." });
    }
    for (const a of s.approvals) if (!a.answer) a.expired = true;
  }
  genericFor(state).restore(saved.documents);
  restoreMemory(state, saved.memory);
  timeFor(state).restore(saved.time ?? []);
  return true;
}

export class Saver {
  private timer: NodeJS.Timeout | null = null;

  constructor(
    private readonly state: State,
    readonly file: string,
  ) {
    mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  }

  /** Saves a moment from now, so a burst of changes is written once. */
  schedule(): void {
    if (this.timer) return;
    this.timer = setTimeout(() => this.flush(), SAVE_DELAY_MS);
    this.timer.unref();
  }

  flush(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const tmp = `${this.file}.tmp`;
    writeFileSync(tmp, JSON.stringify(snapshot(this.state)), { mode: 0o600 });
    renameSync(tmp, this.file);
  }
}
