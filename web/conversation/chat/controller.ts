// One open chat's turns: sending, streaming the answer into the rows, following a run already
// under way, the steer queue and stopping. Plain TypeScript with its service, clock and frames
// handed in, so the page stays a thin view over `snapshot()` and the logic runs without React.

import type { AmbrelClient, ApprovalHistoryEntry, ChangeRecord } from "../../core/client";
import { normaliseStreamEvent, pollSessionState, type SessionState } from "../../core/live";
import type { Timers } from "../../core/live/timers";
import {
  acceptLiveEvent,
  addAnsweredApprovals,
  answeredRequestIds,
  applyChatEvent,
  approvalState,
  attachRow,
  buildTranscript,
  insertSteer,
  localId,
  markInterrupted,
  mergeToolResults,
  placeAnsweredApprovals,
  reconcileUserMessage,
  runOrder,
  setApprovalState,
  stopRow,
  stripApprovalPositions,
  liveBuffer,
  parseContinueBlock,
  type ApprovalCard,
  type ApprovalChoice,
  type ChatMessage,
  type StreamEvent,
} from "../chat-model";
import { codeText } from "../chat-model/failure";
import type { ComposerFile, SendOptions } from "../composer/contract";
import type { ParkReason } from "../gate/logic";
import { retryWhileWaking } from "../gate/retry";
import { actionError, askedBy, continueInNew, messageIdOf, needsLookup, unconfirmedRetry, type ActionText } from "./actions";
import { afterReconnect, isActiveRunState, reloadsOnActivity, STALE_AGAIN_MS, STALE_FIRST_MS, STALE_MORE_CHECKS } from "./following";
import { frameBatcher, type Batcher, type FrameClock } from "./batcher";
import { handleStreamEvent, newStreamInfo, offlineDeviceOf, pendingSteerOf, THINKING_STEP, type StreamInfo } from "./events";
import { firstShownRow, fromFirstTurn, keepRowObjects, turnCount, TURNS_START, TURNS_STEP } from "../chats/paging";
import { mergeMessages, mergeQuietRows, openingFailure, readOpening, type ChatOpening } from "../chats/opening";
import { classifySendFailure, createChat, newIdemKey } from "./send";
import { chatCreated } from "./created";
import { alreadyAnswered, editSteer, holdQueued, loadSteers, newSteer, nextQueued, patchSteer, reconcileAtRunEnd, saveSteers, type SteerItem } from "./steer-queue";
import { stopWithBackoff, waitUntilGone } from "./stop";

export const STREAMING_POLL_MS = 2_500;
export const WATCHDOG_MS = 15_000;
export const WATCHDOG_AFTER_MS = 30_000;
export const STOP_FALLBACK_MS = 4_000;
export const FOLLOW_BUFFER_MS = 400;
export const HISTORY_LIMIT = 200;
/** The file changes of a turn are read when it ends and once more this much later. */
export const CHANGES_AGAIN_MS = 2_500;
const CLOSED_POLL_MS = 20_000;
const CHAT_TITLE_MAX = 48;
const ENTRY_STATES_KEPT = 64;
const TURN_TITLE_MAX = 60;

export type ChatClient = AmbrelClient;

/** What the host hears about a turn (a tray or taskbar note), optional. */
export type TurnActivity = { kind: "start"; chatId: string; title: string; step: string } | { kind: "step"; chatId: string; step: string } | { kind: "end"; chatId: string; status: string };

/** What the controller is made with. */
export interface ChatBase {
  client: ChatClient;
  timers: Timers;
  frames?: FrameClock;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  /** The last rows of recently opened chats, shown at once when one opens again. */
  cache?: { get(chatId: string): readonly ChatMessage[] | undefined; set(chatId: string, rows: readonly ChatMessage[]): void; drop(chatId: string): void };
  /** Histories read ahead while the pointer rested on a chat in the list. */
  prefetch?: { take(chatId: string): Promise<ChatOpening> | null };
}

export type ChatHistory = Awaited<ReturnType<ChatClient["history"]>>;

/** What the page around it provides, connected after each render. */
export interface ChatView {
  /** The instance runs (unknown counts as running). */
  instanceRunning?(): boolean;
  /** The open chat's list entry showed no active run after all: it becomes idle. */
  runSettled?(chatId: string): void;
  /** The page's address became the chat's. */
  opened(chatId: string): void;
  toast(text: string, kind?: "error" | "info"): void;
  /** Puts the text back into the composer (run_active). */
  restoreText(text: string): void;
  clearComposer(text: string): void;
  park(text: string, reason: ParkReason, chatId: string | null): void;
  /** "This chat is already running on {name}. Following it here." */
  busyElsewhereText(chatId: string): string;
  /** The host confirms the user is there; true when confirmed. */
  confirmPresence(): Promise<boolean>;
  /** Turns an action on for Auto mode through the account's gate; false when not confirmed. */
  autoAllow(action: string): Promise<boolean>;
  /** A new chat was made and its first message sent; the chat list shows it. */
  chatsChanged(added?: { id: string; title: string }): void;
  /** Set for the new chat once it exists: workspace, origin, pending choices. */
  afterCreate?(chatId: string): Promise<void>;
  turnActivity?(activity: TurnActivity): void;
  visible(): boolean;
  metadata?(): Record<string, unknown>;
  /** The account's computers and those connected to the chat, for a "node_offline" failure. */
  computers?(): { list: readonly { id: string; name?: string; online?: boolean }[]; connected: readonly string[] };
  /** The text of a message action's notice. */
  say?(key: ActionText): string;
  /** A chat forked from the open one exists: the page lists it, clears its draft and opens it. */
  forked?(fork: { id: string; from: string; title: string | null }): void;
  /** The page goes to a new chat ("/app"), where a message continuing a full chat is sent. */
  leave?(): void;
  /** This device's id, put on the user rows it sends. */
  thisDevice?(): string | null;
  /** An event for the helpers of the chat's multi-agent runs. */
  helperEvent?(chatId: string, kind: string, payload: unknown): void;
  /** The turn ended: the helpers' runs are read again. */
  helperRunEnded?(chatId: string): void;
}

export type ChatDeps = ChatBase & ChatView;

const NO_VIEW: ChatView = {
  opened: () => {},
  toast: () => {},
  restoreText: () => {},
  clearComposer: () => {},
  park: () => {},
  busyElsewhereText: () => "",
  confirmPresence: async () => false,
  autoAllow: async () => false,
  chatsChanged: () => {},
  visible: () => true,
};

export interface ChatSnapshot {
  chatId: string | null;
  rows: readonly ChatMessage[];
  streaming: boolean;
  loading: boolean;
  steers: readonly SteerItem[];
  /** The open chat's running turn waits for an approval. */
  approvalWaiting: boolean;
  /** The service holds older messages than those loaded; "loading" while they are read. */
  earlier?: "more" | "loading" | "failed" | null;
  /** How many of the last turns the thread shows (the rows from the user row that starts them). */
  turns?: number;
  /** The opening waits for the instance to wake ("Waking Quarn…" in the skeleton). */
  waking?: boolean;
  /** The opening failed for good: its error, shown with "Try again". */
  failed?: string | null;
  /** The chat's entry says a run goes on elsewhere while no stream runs here ("Working on it"). */
  working?: boolean;
  /** The open chat's file changes, as read on opening. */
  changes?: readonly ChangeRecord[];
  /** Counts the stream's context readings, so the composer's meter reads again. */
  usage?: number;
  /** A compaction of the chat's context runs (true) or just ended (false); null when the stream said nothing. */
  compacting?: boolean | null;
  /** The open chat's runs in the order they started (all of them, also those of unloaded messages): its turns. */
  runs?: readonly string[];
}

interface Stream {
  chatId: string;
  rowId: string;
  abort: AbortController;
  info: StreamInfo;
  /** Aborted by the watchdog: the row settles as done, not stopped. */
  byWatchdog: boolean;
  steering: boolean;
}

const errorText = (err: unknown) => (err instanceof Error && err.message ? err.message : String(err));
const cut = (text: string, max: number) => [...text].slice(0, max).join("");

export class ChatController {
  private snap: ChatSnapshot;
  private readonly listeners = new Set<() => void>();
  private stream: Stream | null = null;
  private streams = 0;
  private readonly following = new Set<string>();
  /** Runs this page asked to stop, per chat: the next send waits for them to go. */
  private readonly stopped = new Map<string, Set<string>>();
  private readonly batcher: Batcher;
  private stopTimer: unknown = null;
  private disposed = false;
  /** Texts held back by a stop, per chat. */
  readonly heldTexts = new Map<string, string[]>();
  /** Chats whose queue items came from storage (the page was reloaded). */
  private readonly restoredChats = new Set<string>();

  private deps: ChatDeps;

  constructor(base: ChatBase) {
    this.deps = { ...NO_VIEW, ...base };
    const steers = loadSteers(base.storage);
    for (const s of steers) this.restoredChats.add(s.sessionId);
    this.snap = { chatId: null, rows: [], streaming: false, loading: false, steers, approvalWaiting: false };
    this.batcher = frameBatcher((rowId, events) => this.applyEvents(rowId, events), base.frames);
  }

  /** The page's side of things, as of its last render. */
  connect(view: Partial<ChatView>): void {
    this.deps = { ...this.deps, ...view };
  }

  // ---- the store ------------------------------------------------------------------------

  snapshot = (): ChatSnapshot => this.snap;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<ChatSnapshot>): void {
    const next = { ...this.snap, ...patch };
    if (patch.steers) saveSteers(this.deps.storage, patch.steers);
    next.approvalWaiting = next.streaming && next.rows.some((r) => r.status === "streaming" && (r.approvals ?? []).some((c) => c.state === "pending"));
    this.snap = next;
    for (const fn of this.listeners) fn();
  }

  private setRows(f: (rows: ChatMessage[]) => ChatMessage[]): void {
    const rows = f(this.snap.rows as ChatMessage[]);
    if (rows !== this.snap.rows) this.set({ rows });
  }

  private patchRow(rowId: string, f: (row: ChatMessage) => ChatMessage): void {
    this.setRows((rows) => {
      const i = rows.findIndex((r) => r.id === rowId);
      if (i < 0) return rows;
      const next = f(rows[i]!);
      if (next === rows[i]) return rows;
      const out = rows.slice();
      out[i] = next;
      return out;
    });
  }

  private get now(): number {
    return this.deps.timers.now();
  }

  dispose(): void {
    this.disposed = true;
    this.stream?.abort.abort();
    this.batcher.dispose();
    this.deps.timers.clearTimeout(this.stopTimer);
    this.listeners.clear();
  }

  // ---- opening a chat -------------------------------------------------------------------

  /** Shows the chat (null: a new one); aborts the stream of the one before. */
  async open(chatId: string | null): Promise<void> {
    if (chatId === this.snap.chatId) return;
    if (this.stream && this.stream.chatId !== chatId) this.endStream();
    if (chatId === null) {
      this.set({ chatId: null, rows: [], streaming: false, loading: false, turns: TURNS_START, runs: [] });
      return;
    }
    this.heldTexts.delete(chatId);
    // A chat this page just made opens with its rows already in place.
    if (this.stream?.chatId === chatId) {
      this.set({ chatId });
      return;
    }
    const cached = this.deps.cache?.get(chatId);
    this.loaded = null;
    this.reloadWhenRunning = null;
    this.set({ chatId, rows: cached ?? [], streaming: false, loading: cached === undefined, earlier: null, turns: TURNS_START, waking: false, failed: null, changes: [], compacting: null, runs: [] });
    if (!(await this.load(chatId))) return;
    await this.follow(chatId, false);
    this.drainQueue();
  }

  /** Reads the chat being opened and shows it; false when it failed or another chat opened meanwhile. */
  private async load(chatId: string): Promise<boolean> {
    try {
      const opening = await this.openingHistory(chatId);
      if (this.snap.chatId !== chatId) return false;
      this.showOpening(chatId, opening);
      return true;
    } catch (err) {
      if (this.snap.chatId === chatId) this.openingFailed(chatId, err);
      return false;
    }
  }

  private showOpening(chatId: string, { history, approvals }: ChatOpening): void {
    const { messages, runs, more, changes } = history;
    // While the list says a run goes on, its last turn is not shown as stopped. Unknown counts as
    // idle: taken as running, a failed run would show without its error until a reload.
    const running = this.entryActive.get(chatId) ?? false;
    const built = placeAnsweredApprovals(buildTranscript(messages as never, runs as never, { running }), approvals);
    const rows = more ? fromFirstTurn(built) : built;
    this.deps.cache?.set(chatId, rows);
    this.loaded = { chatId, messages, runs };
    this.set({ rows, loading: false, waking: false, failed: null, earlier: more ? "more" : null, changes, runs: this.runsWith(runs) });
  }

  /** The chat's runs as the service lists them, with any run this page saw start that the list lacks yet. */
  private runsWith(listed: readonly unknown[]): string[] {
    const order = runOrder(listed as never);
    const known = new Set(order);
    return [...order, ...(this.snap.runs ?? []).filter((id) => !known.has(id))];
  }

  /** The stream's row belongs to its run, which is one of the chat's turns from now on. */
  private markRun(stream: Stream): void {
    const runId = stream.info.runId;
    if (!runId) return;
    this.patchRow(stream.rowId, (r) => (r.runId === runId ? r : { ...r, runId }));
    const runs = this.snap.runs ?? [];
    if (this.snap.chatId === stream.chatId && !runs.includes(runId)) this.set({ runs: [...runs, runId] });
  }

  /** A final refusal shows with "Try again"; with the instance down the cached rows wait for it. */
  private openingFailed(chatId: string, err: unknown): void {
    const kind = openingFailure(err, this.deps.instanceRunning?.() ?? true);
    // A chat that is gone keeps no rows.
    if ((err as { status?: unknown } | null)?.status === 404) this.deps.cache?.drop(chatId);
    if (kind === "later") {
      this.reloadWhenRunning = chatId;
      // With nothing cached the skeleton stays, waiting for the instance.
      const none = this.snap.rows.length === 0;
      this.set({ loading: none, waking: none });
      return;
    }
    this.set({ loading: false, waking: false, failed: errorText(err), ...(kind === "final" ? { rows: [] } : {}) });
  }

  /** "Try again" after a failed opening. */
  retryOpen = async (): Promise<void> => {
    const chatId = this.snap.chatId;
    if (!chatId || this.stream) return;
    this.set({ failed: null, loading: this.snap.rows.length === 0 });
    if (await this.load(chatId)) {
      await this.follow(chatId, false);
      this.drainQueue();
    }
  };

  /** The instance runs again: a chat whose opening waited for it is read now. */
  instanceRuns(): void {
    const chatId = this.reloadWhenRunning;
    this.reloadWhenRunning = null;
    if (chatId && chatId === this.snap.chatId && !this.stream) void this.reloadQuietly(chatId);
  }

  /** The chat whose opening failed while the instance was down. */
  private reloadWhenRunning: string | null = null;

  /** The history a chat opens with: one read ahead when still good, else a fresh read while the instance wakes. */
  private openingHistory(chatId: string): Promise<ChatOpening> {
    const ahead = this.deps.prefetch?.take(chatId);
    if (ahead) return ahead;
    return retryWhileWaking(() => readOpening(this.deps.client, chatId), {
      timers: this.deps.timers,
      stop: () => this.snap.chatId !== chatId || this.disposed,
      onWaiting: () => this.snap.chatId === chatId && this.set({ waking: true }),
    });
  }

  /** The messages and runs the open chat's rows were built from, for reading earlier pages. */
  private loaded: { chatId: string; messages: unknown[]; runs: unknown[] } | null = null;

  /**
   * Shows ten more turns of what is loaded; once all of it shows, reads the page of messages
   * before and puts it above.
   */
  loadEarlier = async (): Promise<void> => {
    const turns = this.snap.turns ?? TURNS_START;
    if (firstShownRow(this.snap.rows, turns) > 0) {
      this.set({ turns: turns + TURNS_STEP });
      return;
    }
    const loaded = this.loaded;
    if (!loaded || loaded.chatId !== this.snap.chatId || this.snap.earlier === "loading" || !this.snap.earlier) return;
    this.set({ earlier: "loading" });
    try {
      const page = await this.deps.client.messagesPage(loaded.chatId, { offset: loaded.messages.length, limit: HISTORY_LIMIT });
      if (this.loaded !== loaded || this.stream) return;
      const messages = [...page.rows, ...loaded.messages];
      this.loaded = { ...loaded, messages };
      const built = buildTranscript(messages as never, loaded.runs as never);
      const rows = keepRowObjects(this.snap.rows, page.more ? fromFirstTurn(built) : built);
      this.set({ rows, earlier: page.more ? "more" : null, turns: turnCount(this.snap.rows) + TURNS_STEP });
    } catch {
      if (this.loaded === loaded) this.set({ earlier: "failed" });
    }
  };

  /**
   * Reads the chat again without a spinner, when the stream's rows may lack something. The latest
   * page joins the rows shown: earlier pages the user loaded stay, and so does the scroll position.
   */
  async reloadQuietly(chatId: string): Promise<void> {
    try {
      const opening = await readOpening(this.deps.client, chatId);
      if (this.snap.chatId !== chatId || this.stream) return;
      this.set(this.quietPatch(chatId, opening));
    } catch {
      // The live rows stay.
    }
  }

  /** The open chat's rows with a fresh read of its latest messages merged in. */
  private quietPatch(chatId: string, { history, approvals }: ChatOpening): Partial<ChatSnapshot> & { rows: ChatMessage[] } {
    const loaded = this.loaded?.chatId === chatId ? this.loaded : null;
    const messages = loaded ? mergeMessages(loaded.messages, history.messages) : history.messages;
    const earlierKept = loaded !== null && messages.length > history.messages.length;
    const built = placeAnsweredApprovals(buildTranscript(messages as never, history.runs as never), approvals);
    const moreBefore = earlierKept ? this.snap.earlier === "more" || this.snap.earlier === "failed" : history.more;
    const { rows, turns } = mergeQuietRows(this.snap.rows, moreBefore ? fromFirstTurn(built) : built, this.snap.turns ?? TURNS_START);
    this.loaded = { chatId, messages, runs: history.runs };
    this.deps.cache?.set(chatId, rows);
    const earlier = earlierKept ? this.snap.earlier : history.more ? "more" : null;
    return { rows, turns, earlier, changes: history.changes, failed: null, loading: false, runs: this.runsWith(history.runs) };
  }

  /** Reads the open chat's file changes again (after an undo, or at the end of a turn). */
  reloadChanges = async (): Promise<void> => {
    const chatId = this.snap.chatId;
    if (!chatId || this.disposed) return;
    try {
      const changes = await this.deps.client.sessionChanges(chatId);
      if (this.snap.chatId === chatId && !this.disposed) this.set({ changes });
    } catch {
      // The changes shown stay.
    }
  };

  /** After a turn the agent's edits may still be landing: read now and once more a moment later. */
  private changesAfterTurn(chatId: string): void {
    void this.reloadChanges();
    this.deps.timers.setTimeout(() => {
      if (this.snap.chatId === chatId) void this.reloadChanges();
    }, CHANGES_AGAIN_MS);
  }

  // ---- sending --------------------------------------------------------------------------

  send = async (text: string, files: ComposerFile[] = [], options: SendOptions = {}): Promise<void> => {
    const trimmed = text.trim();
    if (trimmed === "" && files.length === 0) return;
    if (this.stream) {
      if (files.length === 0) this.addSteer(trimmed, options.now === true);
      return;
    }
    let chatId = this.snap.chatId;
    const idemKey = options.idemKey ?? newIdemKey(localId("k", this.now));
    // A message continuing an earlier chat shows as its question under the continued mark.
    const cont = parseContinueBlock(trimmed);
    const shown = cont ? cont.text : trimmed;
    const user: ChatMessage = { id: localId("u", this.now), role: "user", content: shown, tools: [], status: "done", sentAt: this.now, idemKey };
    if (cont) user.contextBefore = { summary: cont.summary, continued: true, fallback: false };
    if (files.length > 0) user.attachments = files.map((f) => ({ id: f.id, name: f.name, mime: f.mime, size: f.size, local: true, ...(f.preview ? { preview: f.preview } : {}) }));
    const device = this.deps.thisDevice?.();
    if (device) user.fromDevice = device;
    const row: ChatMessage = { id: localId("a", this.now), role: "assistant", content: "", tools: [], status: "streaming", replayed: 0 };
    this.set({ rows: [...this.snap.rows, user, row], streaming: true });
    const stream = this.startStream(chatId ?? "", row.id);
    const dropBoth = () => this.setRows((rows) => rows.filter((r) => r.id !== user.id && r.id !== row.id));

    let accepted = false;
    try {
      if (!chatId) {
        chatId = await createChat((title) => this.deps.client.createSession(title), options.title, this.now);
        stream.chatId = chatId;
        const made = chatId;
        // Messages typed while the chat was being made belong to it now.
        this.set({ chatId, steers: this.snap.steers.map((i) => (i.sessionId === "" ? { ...i, sessionId: made } : i)) });
        this.deps.opened(chatId);
        chatCreated(chatId);
        this.deps.chatsChanged({ id: chatId, title: cut(options.title ?? shown, CHAT_TITLE_MAX) });
        await this.applyChoices(chatId, options);
      }
      const id = chatId;
      this.deps.turnActivity?.({ kind: "start", chatId: id, title: cut(shown, TURN_TITLE_MAX), step: THINKING_STEP });
      const waiting = this.stopped.get(id);
      if (waiting?.size) {
        await waitUntilGone(waiting, () => this.activeRun(id), this.deps.timers);
        this.stopped.delete(id);
      }
      const stopPoll = this.startPolls(stream);
      try {
        await this.deps.client.chat(
          id,
          trimmed,
          (event) => this.onEvent(stream, event),
          stream.abort.signal,
          files.map((f) => f.id),
          { ...(this.deps.metadata?.() ?? {}), ...(options.thinking ? { thinking: options.thinking } : {}) },
          { idempotencyKey: idemKey, onAccepted: () => (accepted = true) },
        );
      } finally {
        stopPoll();
      }
      this.batcher.flush();
      if (!stream.info.ended && !stream.abort.signal.aborted) await this.afterClosed(stream);
    } catch (err) {
      this.batcher.flush();
      // A stream cut off after the service took the message: the run may well go on.
      if (accepted && !stream.abort.signal.aborted && !stream.info.ended) {
        await this.afterClosed(stream).catch(() => {});
        this.settle(stream);
        return;
      }
      const failure = classifySendFailure(err, { aborted: stream.abort.signal.aborted, accepted, hasFiles: files.length > 0 });
      switch (failure.kind) {
        case "park":
          dropBoth();
          this.deps.park(trimmed, failure.reason, chatId);
          break;
        case "run_active":
          dropBoth();
          this.deps.restoreText(trimmed);
          if (chatId) this.deps.toast(this.deps.busyElsewhereText(chatId), "info");
          this.finishStream(stream);
          if (chatId) void this.followAfterBusy(chatId, trimmed);
          return;
        case "aborted":
          break;
        case "duplicate":
          dropBoth();
          this.finishStream(stream);
          if (chatId) {
            const id = chatId;
            void this.follow(id, true).then((followed) => {
              if (!followed) void this.reloadQuietly(id);
            });
          }
          return;
        case "error":
          this.patchRow(row.id, (r) => ({ ...stopRow(r, this.now), status: "error", error: failure.text, ...(failure.unconfirmed ? { unconfirmed: true } : {}) }));
          break;
      }
    }
    this.settle(stream);
  };

  // ---- the actions on messages ----------------------------------------------------------

  private say(key: ActionText): string {
    return this.deps.say?.(key) ?? key;
  }

  private actionFailed(err: unknown): void {
    const what = actionError(err);
    this.deps.toast("key" in what ? this.say(what.key) : what.text, "error");
  }

  /** The service's id of a user row; the chat's messages are read only when the row's own id is not it. */
  private async serviceId(chatId: string, rowId: string): Promise<string | number | null> {
    if (!needsLookup(this.snap.rows, rowId)) return messageIdOf(this.snap.rows, rowId, null);
    const stored = await this.deps.client.messages(chatId);
    return messageIdOf(this.snap.rows, rowId, stored as never);
  }

  /** Rewinds the chat to the message, drops its row and those after it, and sends the text. */
  private async rewindAndSend(chatId: string, rowId: string, messageId: string | number, text: string, files: ComposerFile[] = []): Promise<void> {
    try {
      await this.deps.client.rewindSession(chatId, messageId);
    } catch (err) {
      this.actionFailed(err);
      return;
    }
    if (this.snap.chatId !== chatId || this.stream) return;
    const at = this.snap.rows.findIndex((r) => r.id === rowId);
    if (at >= 0) this.set({ rows: this.snap.rows.slice(0, at) });
    await this.send(text, files);
  }

  /** "Edit and send again from here": the chat goes back to the message and the new text is sent. */
  edit = async (rowId: string, text: string): Promise<void> => {
    const chatId = this.snap.chatId;
    const trimmed = text.trim();
    if (this.stream || !chatId || trimmed === "") return;
    let messageId: string | number | null;
    try {
      messageId = await this.serviceId(chatId, rowId);
    } catch (err) {
      this.deps.toast(errorText(err), "error");
      return;
    }
    if (this.snap.chatId !== chatId || this.stream) return;
    if (messageId === null) {
      this.deps.toast(this.say("cantChange"), "error");
      return;
    }
    await this.rewindAndSend(chatId, rowId, messageId, trimmed);
  };

  /** Sends the message of the row's turn again ("Try again"). */
  retry = (rowId: string): void => void this.retryRow(rowId);

  private async retryRow(rowId: string): Promise<void> {
    if (this.stream) return;
    const chatId = this.snap.chatId;
    const rows = this.snap.rows;
    const row = rows.find((r) => r.id === rowId);
    const user = askedBy(rows, rowId);
    if (!row || !user) return;
    const files = (user.attachments ?? []).map((a) => ({ id: a.id, name: a.name, mime: a.mime ?? "", size: a.size ?? 0 }));
    const text = user.content;
    const drop = (from: readonly ChatMessage[]) => from.filter((r) => r.id !== rowId && r.id !== user.id);
    if (!chatId) {
      // The chat was never made: the same send once more.
      this.set({ rows: drop(rows) });
      await this.send(text, files, user.idemKey ? { idemKey: user.idemKey } : {});
      return;
    }
    const still = () => this.snap.chatId === chatId && !this.stream;
    if (await this.activeRun(chatId)) {
      if (still()) await this.follow(chatId, true);
      return;
    }
    if (!still()) return;
    if (row.unconfirmed) {
      // The service may have taken the message after all: the stored rows tell.
      let reloaded: ChatMessage[] | null = null;
      try {
        const { messages, runs } = await this.deps.client.history(chatId, { limit: HISTORY_LIMIT });
        reloaded = buildTranscript(messages as never, runs as never);
      } catch {
        // Sent again below, under the same key.
      }
      if (!still()) return;
      const plan = reloaded ? unconfirmedRetry(reloaded, text) : ({ kind: "resend" } as const);
      if (plan.kind === "answered") {
        this.set({ rows: reloaded! });
        return;
      }
      const base = reloaded ?? rows;
      const last = base.findLastIndex((r) => r.role === "user" && r.teamNote === undefined);
      const same = last >= 0 && base[last]!.content.trim() === text.trim();
      if (plan.kind === "rewind") {
        this.set({ rows: base });
        await this.rewindAndSend(chatId, base[last]!.id, plan.messageId, text, files);
        return;
      }
      this.set({ rows: same ? base.slice(0, last) : drop(base) });
      await this.send(text, files, user.idemKey ? { idemKey: user.idemKey } : {});
      return;
    }
    // A turn that ran is asked anew from its message where the chat can go back to it.
    let messageId: string | number | null = null;
    try {
      messageId = await this.serviceId(chatId, user.id);
    } catch {
      // Just sent again below.
    }
    if (!still()) return;
    if (messageId !== null) await this.rewindAndSend(chatId, user.id, messageId, text, files);
    else await this.send(text, files);
  }

  /** "Continue": a stopped or interrupted answer goes on as a run the page follows. */
  continueTurn = (rowId: string): void => void this.resume(rowId);

  private async resume(rowId: string): Promise<void> {
    const chatId = this.snap.chatId;
    const before = this.snap.rows.find((r) => r.id === rowId);
    if (this.stream || !chatId || !before) return;
    this.patchRow(rowId, (r) => ({ ...r, status: "done", resumed: true, notice: undefined, error: undefined, stopCause: undefined, stopReason: undefined }));
    try {
      await retryWhileWaking(() => this.deps.client.resumeSession(chatId), { timers: this.deps.timers, stop: () => this.snap.chatId !== chatId });
    } catch (err) {
      const code = (err as { code?: unknown } | null)?.code;
      if (code === "nothing_to_resume") {
        void this.reloadQuietly(chatId);
        return;
      }
      // "run_active": the turn goes on already, and is followed below.
      if (code !== "run_active") {
        this.patchRow(rowId, () => before);
        this.deps.toast(this.say("wentWrong"), "error");
        return;
      }
    }
    if (this.snap.chatId !== chatId) return;
    if (!(await this.follow(chatId, true))) void this.reloadQuietly(chatId);
  }

  /** "Fork chat from here": a new chat with the history through the answer's turn. */
  fork = (rowId: string): void => void this.forkFrom(rowId);

  private async forkFrom(rowId: string): Promise<void> {
    const chatId = this.snap.chatId;
    const user = askedBy(this.snap.rows, rowId);
    if (!chatId || !user) return;
    const c = this.deps.client;
    let fork: { id: string; title: string | null };
    try {
      const messageId = await this.serviceId(chatId, user.id);
      if (messageId === null) {
        this.deps.toast(this.say("cantChange"), "error");
        return;
      }
      const { session } = await c.branchSession(chatId, messageId, { through: true });
      const s = (session ?? {}) as { id?: unknown; title?: unknown };
      if (typeof s.id !== "string" || s.id === "") throw new Error(this.say("wentWrong"));
      fork = { id: s.id, title: typeof s.title === "string" ? s.title : null };
    } catch (err) {
      this.actionFailed(err);
      return;
    }
    // Best effort: the workspace and project, the approval mode and the model come along.
    const copy = async () => {
      const [approvals, model] = await Promise.all([c.approvalState(chatId).catch(() => null), c.sessionModel(chatId).catch(() => null)]);
      const mode = (approvals as { sessionMode?: unknown } | null)?.sessionMode;
      const tier = (model as { choice?: unknown } | null)?.choice;
      await Promise.all([
        typeof mode === "string" && mode !== "" ? c.setSessionApprovalMode(fork.id, mode).catch(() => {}) : null,
        typeof tier === "string" && tier !== "" ? c.setSessionModel(fork.id, tier).catch(() => {}) : null,
      ]);
    };
    await Promise.all([c.inheritSession(fork.id, chatId).catch(() => {}), copy()]);
    this.deps.forked?.({ ...fork, from: chatId });
  }

  /** "Continue in a new chat" after a full chat: the page goes to a new chat and asks there. */
  continueNew = (rowId: string, title: string | null = null): void => {
    if (this.stream) return;
    const plan = continueInNew(this.snap.rows, rowId, title);
    if (!plan) return;
    this.loaded = null;
    this.set({ chatId: null, rows: [], streaming: false, loading: false, earlier: null, runs: [] });
    this.deps.leave?.();
    void this.send(plan.text, [], { title: plan.title });
  };

  /** The approval mode, model and anything else chosen before the chat existed. */
  private async applyChoices(chatId: string, options: SendOptions): Promise<void> {
    const c = this.deps.client;
    const tries: Promise<unknown>[] = [];
    if (options.approvalMode) tries.push(c.setSessionApprovalMode(chatId, options.approvalMode).catch((e) => this.deps.toast(errorText(e), "error")));
    if (options.modelTier) tries.push(c.setSessionModel(chatId, options.modelTier).catch((e) => this.deps.toast(errorText(e), "error")));
    if (this.deps.afterCreate) tries.push(this.deps.afterCreate(chatId).catch(() => {}));
    await Promise.all(tries);
  }

  private async followAfterBusy(chatId: string, text: string): Promise<void> {
    await this.follow(chatId, true);
    const users = this.snap.rows.filter((r) => r.role === "user").slice(-2);
    if (users.some((r) => r.content.trim() === text)) this.deps.clearComposer(text);
  }

  private async activeRun(chatId: string): Promise<string | null | undefined> {
    try {
      const state = (await this.deps.client.sessionState(chatId)) as SessionState;
      return state.activeRunId ?? null;
    } catch {
      return undefined;
    }
  }

  // ---- the stream -----------------------------------------------------------------------

  private startStream(chatId: string, rowId: string): Stream {
    this.streams += 1;
    const stream: Stream = { chatId, rowId, abort: new AbortController(), info: newStreamInfo(), byWatchdog: false, steering: false };
    this.stream = stream;
    return stream;
  }

  /** The browsing poll (merges tool results while a browser tool runs) and the watchdog. */
  private startPolls(stream: Stream): () => void {
    const t = this.deps.timers;
    const started = this.now;
    let polling = false;
    let idleReadings = 0;
    let handles: unknown[] = [];
    const schedule = (fn: () => void, ms: number) => {
      const h = t.setTimeout(() => {
        handles = handles.filter((x) => x !== h);
        fn();
      }, ms);
      handles.push(h);
    };
    const poll = async () => {
      schedule(() => void poll(), STREAMING_POLL_MS);
      if (!stream.info.browsing || polling || stream.abort.signal.aborted || !this.deps.visible()) return;
      polling = true;
      try {
        const page = await this.deps.client.messagesPage(stream.chatId, { limit: HISTORY_LIMIT });
        if (!stream.abort.signal.aborted) this.patchRow(stream.rowId, (r) => mergeToolResults(r, page.rows as never));
      } catch {
        // The next tick tries again.
      } finally {
        polling = false;
      }
    };
    const watch = async () => {
      schedule(() => void watch(), WATCHDOG_MS);
      if (stream.abort.signal.aborted || this.now - started < WATCHDOG_AFTER_MS) return;
      try {
        const state = (await this.deps.client.sessionState(stream.chatId)) as SessionState;
        idleReadings = !state.activeRunId && state.runState === "idle" ? idleReadings + 1 : 0;
      } catch {
        return;
      }
      if (idleReadings >= 2 && !stream.abort.signal.aborted) {
        stream.byWatchdog = true;
        stream.abort.abort();
      }
    };
    schedule(() => void poll(), STREAMING_POLL_MS);
    schedule(() => void watch(), WATCHDOG_MS);
    return () => handles.forEach((h) => t.clearTimeout(h));
  }

  private onEvent(stream: Stream, event: StreamEvent): void {
    if (this.stream !== stream) return;
    const out = handleStreamEvent(stream.info, event);
    stream.info = out.info;
    if (out.stopNow && stream.info.runId) this.stopRunNow(stream, stream.info.runId);
    if (out.step) this.deps.turnActivity?.({ kind: "step", chatId: stream.chatId, step: out.step });
    if (out.toHelpers) this.deps.helperEvent?.(stream.chatId, event.type, event.raw);
    if (out.toRow) this.batcher.push(stream.rowId, event);
    if (event.type === "context.usage") this.set({ usage: (this.snap.usage ?? 0) + 1 });
    // The context meter shows a compaction while it runs, and reads the context again after it.
    else if (event.type === "context.compacting") this.set({ compacting: true });
    else if (event.type === "context.compacted") this.set({ compacting: false, usage: (this.snap.usage ?? 0) + 1 });
    if (event.type === "run.started") {
      this.setRows((rows) => reconcileUserMessage(rows, stream.rowId, event.raw));
      this.markRun(stream);
    }
    if (out.runEnded) {
      this.batcher.flush();
      if (event.type === "run.cancelled" && stream.steering) this.patchRow(stream.rowId, (r) => (r.status === "stopped" ? { ...r, status: "done" } : r));
      if (event.type === "run.failed" && (event.raw as { code?: unknown } | null)?.code === "node_offline") {
        const c = this.deps.computers?.();
        const device = c ? offlineDeviceOf(c.list, c.connected) : null;
        if (device) this.patchRow(stream.rowId, (r) => ({ ...r, errorCode: "node_offline", offlineDevice: device }));
      }
      this.set({ steers: reconcileAtRunEnd(this.snap.steers, stream.chatId, pendingSteerOf(event)) });
      this.deps.helperRunEnded?.(stream.chatId);
    }
  }

  private applyEvents(rowId: string, events: StreamEvent[]): void {
    this.patchRow(rowId, (row) => events.reduce((r, e) => applyChatEvent(r, e, this.now), row));
  }

  /** The stream closed without a run end: follow the run when it can be found, else leave the turn unconfirmed. */
  private async afterClosed(stream: Stream): Promise<void> {
    let { runId } = stream.info;
    const { lastSeq } = stream.info;
    if (!runId && lastSeq === 0) {
      const began = this.now;
      const state = await pollSessionState(this.deps.client, stream.chatId, { maxMs: 4_000, signal: stream.abort.signal, keepTrying: () => this.now - began < CLOSED_POLL_MS });
      runId = state?.activeRunId ?? null;
    }
    if (!runId) return;
    stream.info = { ...stream.info, runId };
    this.markRun(stream);
    await this.attachTo(stream, runId, lastSeq, lastSeq);
  }

  /** Follows the session stream for the run from `after`, holding replayed events until `resumeSeq`. */
  private async attachTo(stream: Stream, runId: string, after: number, resumeSeq: number, answered: ReadonlySet<string> = new Set()): Promise<void> {
    let replaying = true;
    const buffer = liveBuffer(
      resumeSeq,
      (event) => this.onEvent(stream, event),
      () => {
        this.batcher.flush();
        if (replaying) this.patchRow(stream.rowId, (r) => ({ ...r, replayed: r.content.length }));
        replaying = false;
      },
    );
    const release = this.deps.timers.setTimeout(() => buffer.release(), FOLLOW_BUFFER_MS);
    try {
      await this.deps.client.attach(
        stream.chatId,
        (event) => {
          if (acceptLiveEvent(event, runId, resumeSeq, answered)) buffer.push(event);
        },
        { watchRun: runId, after, signal: stream.abort.signal },
      );
    } catch {
      // A failed attachment settles the row below.
    } finally {
      this.deps.timers.clearTimeout(release);
      buffer.release();
      this.batcher.flush();
    }
  }

  /** Settles the streaming row once its stream is over. */
  private settle(stream: Stream): void {
    if (this.stream !== stream) return;
    const aborted = stream.abort.signal.aborted;
    this.patchRow(stream.rowId, (r) => {
      if (aborted) return r.status === "streaming" ? stopRow(r, this.now, stream.byWatchdog) : r;
      if (r.status !== "streaming") return r;
      if (stream.info.ended) return { ...r, status: stream.info.status === "failed" ? "error" : "done", endedAt: this.now };
      return { ...stopRow(r, this.now), status: "error", error: codeText("connection_lost"), unconfirmed: stream.info.runId === null ? true : r.unconfirmed };
    });
    if (stream.info.lastSeq > 0 && (this.knownSeq?.chatId !== stream.chatId || this.knownSeq.seq < stream.info.lastSeq)) this.knownSeq = { chatId: stream.chatId, seq: stream.info.lastSeq };
    this.deps.turnActivity?.({ kind: "end", chatId: stream.chatId, status: aborted ? "stopped" : stream.info.status });
    this.finishStream(stream);
    this.deps.chatsChanged();
    if (stream.chatId === this.snap.chatId) this.changesAfterTurn(stream.chatId);
    // The watchdog saw the run end without the stream saying so: the stored rows tell how.
    if (stream.byWatchdog) void this.reloadQuietly(stream.chatId);
    if (stream.info.ended && stream.chatId === this.snap.chatId) void this.checkAfterEnd(stream.chatId);
    this.drainQueue();
  }

  private finishStream(stream: Stream): void {
    if (this.stream !== stream) return;
    this.stream = null;
    this.deps.timers.clearTimeout(this.stopTimer);
    this.stopTimer = null;
    // Empty streaming rows (a follow that found nothing) go.
    this.setRows((rows) => rows.filter((r) => !(r.id === stream.rowId && r.role === "assistant" && r.content === "" && r.tools.length === 0 && !r.approvals?.length && r.status !== "error" && r.status !== "stopped")));
    this.set({ streaming: false });
  }

  /**
   * After a run end the stored rows join the live ones when they show more: merged as a quiet
   * reload is, so earlier pages the user loaded and the answered approvals' results stay.
   */
  private async checkAfterEnd(chatId: string): Promise<void> {
    try {
      const opening = await readOpening(this.deps.client, chatId);
      if (this.stream || this.snap.chatId !== chatId) return;
      const rebuilt = buildTranscript(opening.history.messages as never, opening.history.runs as never);
      const live = this.snap.rows.filter((r) => r.role === "assistant");
      const stored = rebuilt.filter((r) => r.role === "assistant");
      const more = stored.length > live.length || (stored.at(-1)?.tools.length ?? 0) > (live.at(-1)?.tools.length ?? 0);
      if (more) this.set(this.quietPatch(chatId, opening));
    } catch {
      // The live rows stay.
    }
  }

  private endStream(): void {
    const s = this.stream;
    if (!s) return;
    s.abort.abort();
    this.batcher.flush();
    this.finishStream(s);
  }

  // ---- following a run under way --------------------------------------------------------

  /** Follows the chat's running turn, if there is one; answers whether it found one. */
  async follow(chatId: string, refresh: boolean): Promise<boolean> {
    if (this.stream || this.following.has(chatId)) return false;
    this.following.add(chatId);
    try {
      const c = this.deps.client;
      const [history, page, state] = await Promise.all([
        c.sessionApprovals(chatId).catch(() => [] as ApprovalHistoryEntry[]),
        refresh ? readOpening(c, chatId).catch(() => null) : Promise.resolve(null),
        pollSessionState(c, chatId).catch(() => null),
      ]);
      if (this.snap.chatId !== chatId || this.stream || this.disposed) return false;
      const patch = page ? this.quietPatch(chatId, page) : { rows: this.snap.rows as ChatMessage[] };
      let rows = patch.rows;
      const runId = state?.activeRunId ?? null;
      if (!state || !runId) {
        if (state?.interrupted) rows = markInterrupted(rows, state.interrupted);
        this.set({ ...patch, rows });
        return false;
      }
      let row: ChatMessage = { id: localId("a", this.now), role: "assistant", content: "", tools: [], status: "streaming", replayed: 0 };
      const pending = Array.isArray(state.pendingApprovals) ? (state.pendingApprovals as Record<string, unknown>[]) : [];
      for (const card of pending) row = applyChatEvent(row, normaliseStreamEvent({ event: "approval.request", data: JSON.stringify(card) }), this.now);
      row = stripApprovalPositions(addAnsweredApprovals(row, runId, history));
      this.set({ ...patch, rows: attachRow(rows, row, typeof state.runState === "string" ? state.runState : null), streaming: true });
      const stream = this.startStream(chatId, row.id);
      stream.info = { ...stream.info, runId };
      this.markRun(stream);
      const lastSeq = typeof state.lastSeq === "number" ? state.lastSeq : 0;
      const start = typeof state.runStartSeq === "number" && state.runStartSeq > 0 ? state.runStartSeq - 1 : lastSeq;
      const answered = answeredRequestIds(runId, pending.map((p) => ({ request_id: p.request_id })), history);
      // Already shown requests come again in the replay; the reducer keeps one card per request.
      await this.attachTo(stream, runId, start, lastSeq, answered);
      this.settle(stream);
      return true;
    } finally {
      this.following.delete(chatId);
    }
  }

  /**
   * An account event about a chat's run: a run of the open chat going on elsewhere is followed;
   * a newer turn that ended there (or a question still without its answer here) is read quietly.
   */
  activity(body: unknown): void {
    const b = (body ?? {}) as { sessionId?: unknown; runState?: unknown; lastSeq?: unknown };
    const chatId = this.snap.chatId;
    if (!chatId || b.sessionId !== chatId || this.stream) return;
    if (isActiveRunState(b.runState)) {
      void this.follow(chatId, true);
      return;
    }
    const known = this.knownSeq?.chatId === chatId ? this.knownSeq.seq : null;
    if (!reloadsOnActivity(b.lastSeq, known, this.snap.rows.at(-1)?.role === "user")) return;
    if (typeof b.lastSeq === "number") this.knownSeq = { chatId, seq: Math.max(known ?? 0, b.lastSeq) };
    void this.reloadQuietly(chatId);
  }

  /** The last sequence number the open chat's rows are known to include (a stream's end, an event acted on). */
  private knownSeq: { chatId: string; seq: number } | null = null;

  /**
   * The open chat's list entry says a run goes on (`entryActive`) while no stream runs here: the
   * header says so, and the state is read after 3 s and then up to three times 15 s apart (a
   * failed read counts as still running) until it shows no active run.
   */
  entryRunState(chatId: string, entryActive: boolean): void {
    this.entryActive.set(chatId, entryActive);
    if (this.entryActive.size > ENTRY_STATES_KEPT) this.entryActive.delete(this.entryActive.keys().next().value!);
    this.staleCheck = null;
    if (!entryActive || this.snap.chatId !== chatId) {
      if (this.snap.working) this.set({ working: false });
      return;
    }
    if (this.stream) return;
    const check = { chatId };
    this.staleCheck = check;
    this.set({ working: true });
    void this.checkStale(check);
  }

  private staleCheck: { chatId: string } | null = null;
  /** Whether the list's entry of a chat said a run goes on, by chat (the latest few). */
  private readonly entryActive = new Map<string, boolean>();

  private async checkStale(check: { chatId: string }): Promise<void> {
    const alive = () => this.staleCheck === check && this.snap.chatId === check.chatId && !this.disposed;
    for (let i = 0; i <= STALE_MORE_CHECKS; i++) {
      await new Promise<void>((ok) => this.deps.timers.setTimeout(ok, i === 0 ? STALE_FIRST_MS : STALE_AGAIN_MS));
      if (!alive() || this.stream) break;
      const state = await this.deps.client.sessionState(check.chatId).catch(() => null);
      if (!alive()) return;
      if (state && !state.activeRunId) {
        this.set({ working: false });
        this.deps.runSettled?.(check.chatId);
        break;
      }
    }
    if (this.staleCheck === check) this.staleCheck = null;
  }

  /** A steer sent from another device into the open chat's running turn. */
  steered(body: unknown): void {
    const b = (body ?? {}) as { sessionId?: unknown; text?: unknown; runId?: unknown };
    const stream = this.stream;
    if (!stream || b.sessionId !== this.snap.chatId || stream.chatId !== b.sessionId || typeof b.text !== "string") return;
    const runId = typeof b.runId === "string" ? b.runId : (stream.info.runId ?? "");
    this.setRows((rows) => insertSteer(rows, { runId, text: b.text as string }, this.snap.steers, this.now));
  }

  /** After the live connection came back, the open chat's run may have moved on: follow it, read again, or nothing. */
  async reconnected(entryWasActive = false): Promise<void> {
    const chatId = this.snap.chatId;
    if (!chatId || this.stream) return;
    const state = await this.deps.client.sessionState(chatId).catch(() => null);
    if (this.snap.chatId !== chatId || this.stream) return;
    const known = this.knownSeq?.chatId === chatId ? this.knownSeq.seq : null;
    const next = afterReconnect(state, entryWasActive, known);
    if (typeof state?.lastSeq === "number") this.knownSeq = { chatId, seq: Math.max(known ?? 0, state.lastSeq) };
    if (next === "follow") await this.follow(chatId, true);
    else if (next === "reload") await this.reloadQuietly(chatId);
  }

  // ---- stopping -------------------------------------------------------------------------

  stop = (): void => {
    const stream = this.stream;
    const chatId = this.snap.chatId;
    if (chatId) {
      const { items, held } = holdQueued(this.snap.steers, chatId);
      if (held.length) {
        this.heldTexts.set(chatId, [...(this.heldTexts.get(chatId) ?? []), ...held]);
        this.set({ steers: items });
      }
    }
    if (!stream) return;
    if (stream.info.runId) {
      this.stopRunNow(stream, stream.info.runId);
      return;
    }
    stream.info = { ...stream.info, stopRequested: true };
    this.deps.timers.clearTimeout(this.stopTimer);
    this.stopTimer = this.deps.timers.setTimeout(() => void this.stopFallback(stream), STOP_FALLBACK_MS);
  };

  private async stopFallback(stream: Stream): Promise<void> {
    if (this.stream !== stream || stream.info.ended) return;
    const runId = stream.info.runId ?? (await this.activeRun(stream.chatId)) ?? null;
    if (this.stream !== stream) return;
    if (runId) this.stopRunNow(stream, runId);
    else stream.abort.abort();
  }

  private stopRunNow(stream: Stream, runId: string): void {
    stream.info = { ...stream.info, stopRequested: false };
    this.deps.timers.clearTimeout(this.stopTimer);
    this.stopTimer = null;
    const runs = this.stopped.get(stream.chatId) ?? new Set<string>();
    runs.add(runId);
    this.stopped.set(stream.chatId, runs);
    stream.abort.abort();
    const generation = this.streams;
    void stopWithBackoff(runId, {
      stopRun: (id) => this.deps.client.stopRun(id),
      activeRun: () => this.activeRun(stream.chatId),
      superseded: () => this.streams !== generation,
      timers: this.deps.timers,
    });
  }

  // ---- the steer queue ------------------------------------------------------------------

  private addSteer(text: string, now: boolean): void {
    const chatId = this.snap.chatId ?? this.stream?.chatId ?? "";
    const item = newSteer(chatId, text, this.now, now);
    this.set({ steers: [...this.snap.steers, item] });
    if (now) void this.deliver(item.id);
  }

  /** "Send now": into the running turn, or the next message when none runs. */
  sendSteerNow = (id: string): void => {
    const item = this.snap.steers.find((i) => i.id === id);
    if (!item) return;
    if (this.stream && this.stream.chatId === item.sessionId) {
      this.set({ steers: patchSteer(this.snap.steers, id, { state: "sending", now: true }) });
      void this.deliver(id);
    } else {
      this.set({ steers: patchSteer(this.snap.steers, id, { state: "queued", now: true }) });
      this.drainQueue();
    }
  };

  editSteer = (id: string, text: string): void => this.set({ steers: editSteer(this.snap.steers, id, text) });
  removeSteer = (id: string): void => this.set({ steers: this.snap.steers.filter((i) => i.id !== id) });

  private async deliver(id: string): Promise<void> {
    const stream = this.stream;
    const item = this.snap.steers.find((i) => i.id === id);
    const runId = stream?.info.runId;
    if (!item) return;
    if (!stream || !runId) {
      // The run is not known yet: it goes first once the turn ends.
      this.set({ steers: patchSteer(this.snap.steers, id, { state: "queued", now: true }) });
      return;
    }
    stream.steering = true;
    let ok = false;
    try {
      ok = await this.deps.client.steerRun(runId, item.text);
    } catch (err) {
      if (!(err instanceof TypeError)) this.deps.toast(errorText(err), "error");
    } finally {
      stream.steering = false;
    }
    if (!this.snap.steers.some((i) => i.id === id)) return;
    if (ok) {
      const steers = patchSteer(this.snap.steers, id, { state: "delivered" });
      this.set({ steers, rows: insertSteer(this.snap.rows as ChatMessage[], { runId, text: item.text }, [], this.now) });
    } else {
      this.set({ steers: patchSteer(this.snap.steers, id, { state: "queued", now: true }) });
    }
  }

  /** With no stream, the open chat's next queued item goes as a new message. */
  private drainQueue(): void {
    const chatId = this.snap.chatId;
    if (this.stream || !chatId || this.disposed) return;
    const item = nextQueued(this.snap.steers, chatId);
    if (!item) {
      // Delivered items of an ended turn are done with.
      if (this.snap.steers.some((i) => i.sessionId === chatId && i.state === "delivered")) this.set({ steers: this.snap.steers.filter((i) => !(i.sessionId === chatId && i.state === "delivered")) });
      return;
    }
    if (this.restoredChats.has(chatId)) {
      this.restoredChats.delete(chatId);
      void this.activeRun(chatId).then((active) => {
        if (active) void this.follow(chatId, true);
        else this.drainQueue();
      });
      return;
    }
    this.set({ steers: this.snap.steers.filter((i) => i.id !== item.id) });
    if (item.taken) {
      void this.deps.client.messages(chatId).then(
        (messages) => {
          if (!alreadyAnswered(messages as Record<string, unknown>[], item.text)) void this.send(item.text);
          else this.drainQueue();
        },
        () => void this.send(item.text),
      );
      return;
    }
    void this.send(item.text);
  }

  // ---- approvals ------------------------------------------------------------------------

  /** Answers a card; the same routine serves a click and a notification's link. */
  answer = async (rowId: string, card: ApprovalCard, choice: ApprovalChoice | "auto", reason?: string): Promise<void> => {
    const setState = (state: ApprovalCard["state"], scope?: ApprovalCard["scope"], extra = {}) =>
      this.setRows((rows) => rows.map((r) => (r.id === rowId ? setApprovalState(r, card, state, scope, extra) : r)));
    // "Allow in Auto" of a card that names no action has nothing to confirm: no presence check.
    if (choice === "auto" && !card.autoKey) return;
    if (choice !== "deny" && !(await this.deps.confirmPresence())) return;
    if (choice === "auto") {
      setState("sending");
      try {
        if (!(await this.deps.autoAllow(card.autoKey!))) return setState("pending");
      } catch (err) {
        this.deps.toast(errorText(err), "error");
        return setState("pending");
      }
    }
    setState("sending");
    try {
      const result = await this.deps.client.answerApproval(card.runId, choice === "auto" ? "once" : choice, card.requestId, card.generation ?? null, reason || null);
      const [state, scope, extra] = approvalState(choice, null, result);
      setState(state, scope, extra);
    } catch (err) {
      setState("pending");
      this.deps.toast(errorText(err), "error");
    }
  };
}

