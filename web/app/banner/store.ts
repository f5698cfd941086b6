// The helper banner's state and everything it does: the refresh loop over the computer state and
// the account, following a pairing (approving its code with the signed-in account, or showing it
// on the pairing card), and the one action that fixes each need. Kept apart from the component so
// that tests drive it with a recording host and fake timers.

import { errorMessage } from "../../core/client/errors";
import type { HelperServices } from "../../core/host/types";
import { computeNeed, readComputerState, type ComputerState, type Need, type NeedInputs } from "./need";

export const REFRESH_MS = 5_000;
export const ACCOUNT_CHECK_MS = 60_000;
export const RESTART_REREAD_MS = 2_500;

export type Phase = "starting" | "code" | "approved";
export type PairMode = "auto" | "show";

/** The code on the pairing card. */
export interface PairCode {
  code: string;
  /** Seconds the code lives, counted from `shownAt`; null when unknown. */
  expiresIn: number | null;
  /** Milliseconds since the epoch; null when unknown. */
  shownAt: number | null;
}

/** A message key under `app.desktop.node`, or a text from elsewhere shown as is. */
export type BannerError = { key: string } | { text: string };

export interface BannerSnapshot {
  computer: ComputerState | null;
  /** State reports read so far. */
  reads: number;
  /** When the last state report was read (ms since the epoch). */
  readAt: number;
  signedIn: boolean;
  /** Whether the account lists this computer; null while unknown. */
  listed: boolean | null;
  busy: boolean;
  error: BannerError | null;
  /** The user chose "Not now". */
  hidden: boolean;
  card: PairCode | null;
  /** The last pairing failed because the computer is connected already: offer to reconnect. */
  alreadyConnected: boolean;
  /** The account that approved the last pairing. */
  approvedBy: string | null;
  phase: Phase | null;
  mode: PairMode;
  /** A pairing that this banner follows is running. */
  following: boolean;
}

/** The platform client as the banner uses it. */
export interface BannerClient {
  readonly signedIn: boolean;
  approveNode(code: string): Promise<unknown>;
  devices(): Promise<unknown>;
  connections(): Promise<unknown>;
}

export interface BannerTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

export interface BannerDeps {
  app: NeedInputs;
  helper: HelperServices;
  removeComputer: () => Promise<unknown>;
  client: () => Promise<BannerClient>;
  /** A chat window: quiet except while a pairing runs, and it never approves codes itself. */
  quiet: boolean;
  onVisibility?: (fn: (visible: boolean) => void) => () => void;
  now?: () => number;
  timers?: BannerTimers;
}

export const SHOW_PAIR_CODE_EVENT = "quarn:show-pair-code";
export const CONNECT_COMPUTER_EVENT = "quarn:connect-computer";

interface PairingStatus {
  state: string;
  code: string | null;
  reason: string | null;
  message: string | null;
  expiresIn: number | null;
  shownAt: number | null;
  approvedBy: string | null;
}

const RUNNING = new Set(["starting", "code", "approved"]);
const FAILURE_KEYS: Record<string, string> = { expired: "failed.expired", denied: "failed.denied", already_paired: "failed.already_paired" };

function readStatus(v: unknown): PairingStatus | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === "string" && x !== "" ? x : null);
  const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : null);
  const state = text(o.state);
  if (!state) return null;
  return {
    state,
    code: text(o.code),
    reason: text(o.reason),
    message: text(o.message),
    expiresIn: num(o.expiresIn),
    shownAt: num(o.shownAt),
    approvedBy: text(o.approvedBy),
  };
}

const failureText = (err: unknown): string => (err instanceof Error ? err.message : String(err));
const isCancelled = (err: unknown) => failureText(err) === "cancelled";

/** Whether the device list has this id, not revoked. */
function listsDevice(devices: unknown, id: string): boolean {
  const list = Array.isArray(devices) ? devices : ((devices as { devices?: unknown } | null)?.devices ?? []);
  return Array.isArray(list) && list.some((d: { id?: unknown; revoked?: unknown } | null) => d?.id === id && d.revoked !== true);
}

/** Whether the connection "computers" is connected. */
function computersConnected(connections: unknown): boolean {
  const list = Array.isArray(connections) ? connections : ((connections as { connections?: unknown } | null)?.connections ?? []);
  return Array.isArray(list) && list.some((c: { id?: unknown; state?: unknown } | null) => c?.id === "computers" && c.state === "connected");
}

const INITIAL: BannerSnapshot = {
  computer: null,
  reads: 0,
  readAt: 0,
  signedIn: false,
  listed: null,
  busy: false,
  error: null,
  hidden: false,
  card: null,
  alreadyConnected: false,
  approvedBy: null,
  phase: null,
  mode: "auto",
  following: false,
};

export class HelperBannerStore {
  private snap: BannerSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;
  private readonly timers: BannerTimers;
  private client: BannerClient | null = null;
  private lastCode: string | null = null;
  private lastCheck = -Infinity;
  private forceCheck = false;
  /** The device id the last account check asked about. */
  private checkedId: string | null = null;
  private autoTried = false;
  private ticked = false;
  private visible = typeof document === "undefined" || document.visibilityState !== "hidden";
  private timer: unknown = null;
  private stopped = true;
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly deps: BannerDeps) {
    this.now = deps.now ?? Date.now;
    this.timers = deps.timers ?? {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
    };
  }

  get = (): BannerSnapshot => this.snap;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  /** The need at this moment. */
  need(): Need | null {
    return computeNeed(this.deps.app, this.snap.computer, this.snap.listed, this.now());
  }

  /** Starts listening and the refresh loop; returns the stop. */
  start(): () => void {
    this.stopped = false;
    const { helper } = this.deps;
    this.cleanups.push(
      helper.onPairing((status) => this.onStatus(status)),
      helper.onNodeStatus(() => {
        this.forceCheck = true;
        void this.readState();
      }),
    );
    if (this.deps.onVisibility) {
      this.cleanups.push(
        this.deps.onVisibility((visible) => {
          const back = visible && !this.visible;
          this.visible = visible;
          if (back && this.ticked) this.schedule(0);
        }),
      );
    }
    if (typeof window !== "undefined") {
      const onShowCode = () => {
        this.set({ hidden: false });
        void this.startPairing("show");
      };
      const onConnect = () => this.set({ hidden: false });
      window.addEventListener(SHOW_PAIR_CODE_EVENT, onShowCode);
      window.addEventListener(CONNECT_COMPUTER_EVENT, onConnect);
      this.cleanups.push(() => {
        window.removeEventListener(SHOW_PAIR_CODE_EVENT, onShowCode);
        window.removeEventListener(CONNECT_COMPUTER_EVENT, onConnect);
      });
    }
    void this.adopt();
    this.schedule(0);
    return () => this.stop();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    for (const end of this.cleanups.splice(0)) end();
  }

  // ——— the refresh loop ———

  private schedule(ms: number): void {
    if (this.stopped) return;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      void this.tick().finally(() => {
        if (this.timer === null) this.schedule(REFRESH_MS);
      });
    }, ms);
  }

  /** One refresh: the state, a followed pairing's status and, now and then, the account. */
  async tick(): Promise<void> {
    this.ticked = true;
    const client = await this.getClient();
    if (!client) return;
    this.set({ signedIn: client.signedIn });
    if (!client.signedIn || !this.visible) return;
    await this.readState();
    if (this.snap.following) {
      const status = await this.deps.helper.pairStatus().catch(() => null);
      this.onStatus(status);
    }
    if (this.forceCheck || this.now() - this.lastCheck >= ACCOUNT_CHECK_MS) await this.checkAccount(client);
    this.maybeAutoConnect();
  }

  private async getClient(): Promise<BannerClient | null> {
    if (!this.client) this.client = await this.deps.client().catch(() => null);
    return this.client;
  }

  /** Re-reads the computer state; a failed read keeps the last one. */
  async readState(): Promise<void> {
    const fresh = this.need()?.kind === "access";
    try {
      const state = readComputerState(await this.deps.helper.state(fresh));
      if (!state) return;
      // An answer about another device id says nothing about this one.
      const moved = state.deviceId !== this.checkedId;
      if (moved) this.forceCheck = true;
      this.set({ computer: state, reads: this.snap.reads + 1, readAt: this.now(), ...(moved ? { listed: null } : {}) });
    } catch {
      // The last state stays.
    }
  }

  private async checkAccount(client: BannerClient): Promise<void> {
    this.forceCheck = false;
    this.lastCheck = this.now();
    const deviceId = this.snap.computer?.deviceId ?? null;
    this.checkedId = deviceId;
    try {
      const listed = deviceId ? listsDevice(await client.devices(), deviceId) : computersConnected(await client.connections());
      this.set({ listed });
    } catch {
      // Unknown until the next check answers.
    }
  }

  /** The state, then the account at once. */
  private async recheck(): Promise<void> {
    await this.readState();
    const client = await this.getClient();
    if (client?.signedIn) await this.checkAccount(client);
  }

  private maybeAutoConnect(): void {
    const s = this.snap;
    if (this.autoTried || this.deps.quiet || !s.computer?.autoConnect || s.listed === null || s.following || s.mode === "show") return;
    if (this.need()?.kind !== "connect") return;
    this.autoTried = true;
    void this.act();
  }

  // ——— pairing ———

  /** On mount: a pairing already starting, showing a code or approved is shown with its code. */
  private async adopt(): Promise<void> {
    const status = readStatus(await this.deps.helper.pairStatus().catch(() => null));
    if (!status || !RUNNING.has(status.state) || this.snap.following) return;
    this.set({ mode: "show" });
    this.onStatus(status);
  }

  /** A pairing status from the desktop (its event, or an answer of pair_status). */
  onStatus(raw: unknown): void {
    const status = readStatus(raw);
    if (!status) return;
    if (RUNNING.has(status.state)) {
      this.set({ following: true, phase: status.state as Phase });
      if (status.state === "code" && status.code && status.code !== this.lastCode) this.onCode(status);
      return;
    }
    if (!this.snap.following) return;
    if (status.state === "failed") {
      const key = status.reason ? FAILURE_KEYS[status.reason] : undefined;
      this.reset({
        error: key ? { key } : status.message ? { text: status.message } : { key: "pairFailed" },
        alreadyConnected: status.reason === "already_paired",
      });
    } else if (status.state === "done" || status.state === "cancelled") {
      const approvedBy = status.state === "done" ? status.approvedBy : null;
      this.reset(approvedBy ? { approvedBy } : {});
      void this.recheck();
    }
  }

  private onCode(status: PairingStatus): void {
    const code = status.code!;
    if (this.snap.mode === "show") {
      this.lastCode = code;
      this.set({ card: { code, expiresIn: status.expiresIn, shownAt: status.shownAt } });
      return;
    }
    // Chat windows leave approving to the main window, so that no code is approved twice.
    if (this.deps.quiet) return;
    this.lastCode = code;
    void this.approve(code);
  }

  private async approve(code: string): Promise<void> {
    const client = await this.getClient();
    let failure: BannerError = { key: "approveFailed" };
    try {
      if (client?.signedIn) {
        await client.approveNode(code);
        return;
      }
    } catch (err) {
      const text = errorMessage(err);
      if (text) failure = { text };
    }
    this.reset({ error: failure });
    await this.deps.helper.pairCancel().catch(() => {});
  }

  private reset(patch: Partial<BannerSnapshot> = {}): void {
    this.set({ following: false, phase: null, card: null, busy: false, ...patch });
  }

  /** Connect, reconnect or "Show a code". */
  async startPairing(mode: PairMode, force = false): Promise<void> {
    this.set({ mode, error: null, alreadyConnected: false, approvedBy: null, phase: "starting", following: true, busy: true });
    try {
      await this.deps.helper.pairStart(force);
      this.set({ busy: false });
    } catch (err) {
      const status = readStatus(await this.deps.helper.pairStatus().catch(() => null));
      if (status && RUNNING.has(status.state)) {
        this.set({ busy: false });
        this.onStatus(status);
        return;
      }
      this.reset(isCancelled(err) ? {} : { error: { text: failureText(err) } });
    }
  }

  /** The Cancel button, or Escape on the card. */
  cancel(): void {
    this.reset();
    void this.deps.helper.pairCancel().catch(() => {});
  }

  // ——— actions ———

  /** The action of the current need. */
  async act(): Promise<void> {
    const need = this.need();
    if (!need) return;
    if (need.kind === "connect" || need.kind === "revoked") return this.startPairing("auto");
    const { helper } = this.deps;
    this.set({ busy: true, error: null });
    try {
      if (need.kind === "enroll" || need.kind === "mismatch") {
        await helper.enrollApprover();
        await this.readState();
      } else if (need.kind === "access") {
        await helper.requestAccess(need.pane);
      } else {
        await helper.restart();
        this.timers.setTimeout(() => {
          if (!this.stopped) void this.readState();
        }, RESTART_REREAD_MS);
      }
      this.set({ busy: false });
    } catch (err) {
      this.set({ busy: false, error: isCancelled(err) ? null : { text: failureText(err) } });
    }
  }

  /** "Disconnect" after a pairing approved by another account than meant. */
  async disconnect(): Promise<void> {
    this.set({ busy: true, error: null });
    try {
      await this.deps.removeComputer();
      this.set({ busy: false, approvedBy: null });
    } catch (err) {
      this.set({ busy: false, error: isCancelled(err) ? null : { text: failureText(err) } });
    }
    await this.recheck();
  }

  hide(): void {
    this.set({ hidden: true });
  }

  dismissError(): void {
    this.set({ error: null, alreadyConnected: false });
  }

  dismissConnected(): void {
    this.set({ approvedBy: null });
  }

  private set(patch: Partial<BannerSnapshot>): void {
    const next = { ...this.snap, ...patch };
    if ((Object.keys(patch) as (keyof BannerSnapshot)[]).every((k) => Object.is(this.snap[k], next[k]))) return;
    this.snap = next;
    for (const fn of [...this.listeners]) fn();
  }
}
