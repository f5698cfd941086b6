// The open chat's helpers: one run store per chat view, fed by the chat stream and the account's
// live events, read again when the chat opens and when a turn ends; the runs' cards with the
// helpers' questions answered in the chat; the team dock below the composer; and the helper in
// focus (kept in the address), whose own chat opens over the rows while the composer writes to it.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client";
import { currentHostOrNull } from "../../core/host";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n";
import { useRouter, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { emptySwarmState, isTerminal, type HelperApproval, type SwarmState } from "../../core/schemas/swarm";
import { memberKey, useOpenAsks, useSwarmLive, type ChatHelpers, type RunCardSlotProps } from "../../conversation";
import { answerHelperApproval, type AnswerResult } from "../approval/helper/helper";
import { SwarmStore } from "../state/store";
import { steerHelper } from "../state/member";
import { helperQuestions } from "./helpers";
import { HelperFocus, parseHelperParam } from "./focus";
import { MemberLayer } from "./MemberLayer";
import { RunCard, type Toast } from "./RunCard";
import { RunControls, type RunActions } from "./RunControls";
import { TeamDock } from "./TeamDock";
import { buildSwarmRows, settledRunStatus, type SwarmTree } from "./tree";
import { matchRunsToCalls, type CallMatch, type DelegationCall } from "./calls";
import styles from "./ChatHelpers.module.css";

/** After a turn ends the runs are read again at these times, as the instance settles them. */
export const END_REFRESH_MS = [0, 3_000, 10_000] as const;
const DEVICES_REFRESH_MS = 15_000;
const EMPTY_DEVICES: never[] = [];
/** "More need you" looks for the first open ask this many frames before it gives up. */
const SCROLL_TRIES = 90;
const NO_HOST: Pick<Host, "approve" | "caps"> = { caps: { nativeApproval: false } as Host["caps"] };

/** What a run card in the chat's rows needs of the open chat. */
interface OpenChat {
  client: AmbrelClient;
  store: SwarmStore;
  toast: Toast;
  chatApprovals: ReadonlySet<string>;
  answerApproval(a: HelperApproval, choice: string, reason: string | null): Promise<AnswerResult>;
  actions: RunActions;
}

/** The open chat's runs for the cards in its rows, which know only their call. */
class OpenChatRuns {
  private chat: OpenChat | null = null;
  /** Runs drawn in the rows, so the list after the rows leaves them out. */
  private readonly inRows = new Set<string>();
  /** The run-starting calls the rows draw, to tie runs to them by time. */
  private readonly rowCalls = new Map<string, DelegationCall>();
  private callList: DelegationCall[] = [];
  private version = 0;
  private readonly listeners = new Set<() => void>();

  get = () => this.chat;
  rowsVersion = () => this.version;
  shownInRows = (runId: string) => this.inRows.has(runId);
  calls = () => this.callList;

  addCall(call: DelegationCall): () => void {
    const before = this.rowCalls.get(call.id);
    if (!before || before.at !== call.at || before.turnId !== call.turnId || before.name !== call.name) {
      this.rowCalls.set(call.id, call);
      this.callList = [...this.rowCalls.values()];
      this.changed();
    }
    return () => {
      if (this.rowCalls.get(call.id) !== call) return;
      this.rowCalls.delete(call.id);
      this.callList = [...this.rowCalls.values()];
      this.changed();
    };
  }
  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };

  set(chat: OpenChat | null): void {
    // The cards in the rows keep their own entries in `inRows`: they leave them as they go.
    this.chat = chat;
    this.changed();
  }

  showInRows(runId: string, shown: boolean): void {
    if (shown === this.inRows.has(runId)) return;
    if (shown) this.inRows.add(runId);
    else this.inRows.delete(runId);
    this.changed();
  }

  private changed(): void {
    this.version++;
    for (const fn of [...this.listeners]) fn();
  }
}

const openChatRuns = new OpenChatRuns();
const noStore = { subscribe: () => () => {}, getState: () => EMPTY_STATE };
const EMPTY_STATE = emptySwarmState();

/** The open chat's runs, tied to the calls its rows draw. */
function useRowRuns(): { chat: OpenChat | null; state: SwarmState; match: CallMatch } {
  const chat = useSyncExternalStore(openChatRuns.subscribe, openChatRuns.get);
  const store = chat?.store ?? noStore;
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const calls = useSyncExternalStore(openChatRuns.subscribe, openChatRuns.calls);
  const match = useMemo(() => matchRunsToCalls(calls, state), [calls, state]);
  return { chat, state, match };
}

/** A run's card in place of the call that started it; the call itself until the run is known. */
export function RunCardInRow({ callId, name, turnId, at, fallback }: RunCardSlotProps) {
  const t = useTranslations("app.swarm");
  useEffect(() => openChatRuns.addCall({ id: callId, name, turnId, at }), [callId, name, turnId, at]);
  const { chat, state, match } = useRowRuns();
  const matched = match.runOfCall.get(callId);
  const run = matched ? state.runs[matched] : undefined;
  const runId = run?.id ?? null;
  useEffect(() => {
    if (!runId) return;
    openChatRuns.showInRows(runId, true);
    return () => openChatRuns.showInRows(runId, false);
  }, [runId]);
  // Another delegation of a turn that shows its run already: the run's card says it all.
  if (match.hidden.has(callId)) return null;
  if (!chat || !run) return <>{fallback}</>;
  const members = Object.values(run.members).filter((m) => m.kind !== "root");
  const working = members.filter((m) => !isTerminal(m.status)).length;
  return (
    <div className={styles.runInRow} data-run-in-row={run.id}>
      <p className={styles.asker}>
        {run.title || t("team")}
        {members.length > 0 && ` · ${t("working", { count: members.length, working })}`}
      </p>
      <RunControls run={run} actions={chat.actions} />
      <RunCard
        client={chat.client}
        store={chat.store}
        run={run}
        questions={helperQuestions(state).filter((q) => q.runId === run.id)}
        chatApprovals={chat.chatApprovals}
        toast={chat.toast}
        answerApproval={chat.answerApproval}
      />
    </div>
  );
}

/** What the chat's status line says in place of "Working with helpers" once the call's run is over. */
export function useRunCallEnded(callId: string | null): string | null {
  const t = useTranslations("app.swarm");
  const { state, match } = useRowRuns();
  if (!callId) return null;
  const matched = match.runOfCall.get(callId);
  const ended = settledRunStatus(matched ? state.runs[matched] : undefined);
  return ended ? t(`ended.${ended}`) : null;
}

/** Scrolls the first open ask of the chat into view once it is drawn. */
function scrollToFirstAsk(tries = SCROLL_TRIES): void {
  const el = document.querySelector("[data-helper-approval], [data-helper-question]:not([data-answered]), [data-testid=assistant-row] [data-approval-pending]");
  if (el && !el.closest("[data-member-layer]")) {
    el.scrollIntoView({ block: "center" });
    return;
  }
  if (tries > 0) requestAnimationFrame(() => scrollToFirstAsk(tries - 1));
}

export function useChatHelpers(client: AmbrelClient, chatId: string | null, focusComposer: () => void, lastAskedAt: number | null = null): ChatHelpers {
  const app = useApp();
  const toast: Toast = useCallback((text, kind = "info") => void app.toast(text, kind), [app]);
  const [store] = useState(
    () =>
      new SwarmStore({
        swarm: client.swarm,
        visible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
        // What the service says about a run (a budget reached, a device taken) shows as it comes.
        onNotice: (notice) => void app.toast(notice.text, notice.level === "warn" ? "error" : "info"),
      }),
  );
  useEffect(() => () => store.dispose(), [store]);
  const state = useSyncExternalStore(store.subscribe, store.getState);

  // The chat opened: its runs are read (a new chat's first events may have named it already).
  useEffect(() => {
    if (chatId) void store.open(chatId);
  }, [store, chatId]);

  const status = app.instance?.status ?? "running";
  useEffect(() => store.setInstance(status), [store, status]);

  useEffect(() => {
    const offs = [client.events.onSocket("open", () => store.setSocket(true)), client.events.onSocket("closed", ({ final }) => store.setSocket(false, final))];
    return () => offs.forEach((off) => off());
  }, [client, store]);

  const chatRef = useRef(chatId);
  useEffect(() => {
    chatRef.current = chatId;
  }, [chatId]);
  useSwarmLive(client, {
    event: (chat, type, event) => store.apply(chat, type, event, Date.now(), "account"),
    ask: (chat, ask) => {
      if (chat === chatRef.current) store.applyAsk(ask);
    },
    askDone: (chat, done) => {
      if (chat === chatRef.current) store.applyAskDone(done);
    },
    reopened: () => store.refresh("asks"),
  });

  // Questions already open when the chat opened, or read again after missed events.
  const asks = useOpenAsks(client);
  const open = chatId ? asks.get(chatId) : undefined;
  useEffect(() => {
    for (const ask of open ?? []) store.applyAsk(ask);
  }, [store, open]);

  const endTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => endTimers.current.forEach(clearTimeout), []);
  const runEnded = useCallback(() => {
    endTimers.current.forEach(clearTimeout);
    endTimers.current = END_REFRESH_MS.map((ms) => setTimeout(() => store.refresh("end"), ms));
  }, [store]);
  // What the chat's rows show already, and its live run (which answers its own approvals).
  const [chatApprovals] = useState(() => new Set<string>());
  const liveRun = useRef<string | null>(null);
  const event = useCallback(
    (chat: string, kind: string, payload: unknown) => {
      const p = payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
      if (kind === "approval.request" && typeof p.request_id === "string") chatApprovals.add(p.request_id);
      if (typeof p.run_id === "string" && !p.run_id.startsWith("run_live")) liveRun.current = p.run_id;
      store.apply(chat, kind, payload, Date.now(), "stream");
    },
    [store, chatApprovals],
  );

  const t = useTranslations("app.swarm");
  const tree = useTree(state, t("root"));

  // The helper in focus, from the address.
  const router = useRouter();
  const query = useSearchParams();
  const focus = parseHelperParam(query.get("helper"));
  const focusKey = focus ? memberKey(focus.runId, focus.memberId) : null;
  const node = focusKey ? tree.nodes[focusKey] : undefined;
  const [history] = useState(
    () =>
      new HelperFocus({
        push: (href) => router.push(href, { scroll: false }),
        replace: (href) => router.replace(href, { scroll: false }),
        back: () => router.back(),
        location: () => location.pathname + location.search,
      }),
  );
  const openKey = useCallback(
    (key: string) => {
      const target = tree.nodes[key];
      if (!chatId || !target?.runId || !target.memberId) return;
      history.open(chatId, { runId: target.runId, memberId: target.memberId }, focus);
    },
    [chatId, tree, history, focus],
  );
  const close = useCallback(() => {
    if (chatId) history.close(chatId);
    focusComposer();
  }, [chatId, history, focusComposer]);
  const up = useCallback(() => {
    const parent = node?.parentKey ? tree.nodes[node.parentKey] : undefined;
    if (parent?.memberId) openKey(parent.key);
    else close();
  }, [node, tree, openKey, close]);

  const steer = useCallback(
    async (runId: string, memberId: string, text: string) => {
      const stopped = store.getState().runs[runId]?.members[memberId]?.status === "stopped";
      store.local(runId, { from_id: "user", to_id: memberId, kind: "steer", body: text });
      try {
        const r = await steerHelper(() => client.swarm.steer(runId, memberId, text), stopped);
        toast(t(r.finished ? (stopped ? "wasStopped" : "alreadyFinished") : r.delivered ? "delivered" : "nextStep"), r.ok ? "success" : "info");
        store.reload(runId);
      } catch (err) {
        toast(t("steerFailed", { error: err instanceof Error ? err.message : String(err) }), "error");
      }
    },
    [client, store, toast, t],
  );

  // Stopping and the budget: the run is read again after each, a failure is told.
  const actions = useMemo<RunActions>(() => {
    const act = async (runId: string, failed: string, call: () => Promise<unknown>) => {
      try {
        await call();
        store.reload(runId);
        return true;
      } catch (err) {
        toast(t(failed, { error: err instanceof Error ? err.message : String(err) }), "error");
        return false;
      }
    };
    return {
      stopAll: (runId) => act(runId, "stopTeamFailed", () => client.swarm.stopRun(runId)),
      stopMember: (runId, memberId) => act(runId, "stopHelperFailed", () => client.swarm.stopMember(runId, memberId)),
      setBudget: (runId, usd) => act(runId, "budgetFailed", () => client.swarm.setBudget(runId, usd)),
    };
  }, [client, store, toast, t]);

  const answerApproval = useCallback(
    async (a: HelperApproval, choice: string, reason: string | null): Promise<AnswerResult> => {
      const { result, error } = await answerHelperApproval(a, choice, reason, {
        host: currentHostOrNull() ?? NO_HOST,
        client,
        liveRunId: liveRun.current,
        reload: () => store.reload(a.runId),
        confirmTitle: t("confirmDevice"),
      });
      if (result === "error") toast(t("approveFailed", { error: error instanceof Error ? error.message : String(error) }), "error");
      return result;
    },
    [client, store, toast, t],
  );

  // While a helper works on one of the user's devices, the device list stays fresh.
  const devicesStore = app.devices;
  const devices = useSyncExternalStore(devicesStore.subscribe, devicesStore.getState).computers ?? EMPTY_DEVICES;
  const onDevice = Object.values(state.runs).some((r) => Object.values(r.members).some((m) => m.node && !isTerminal(m.status)));
  useEffect(() => {
    if (!onDevice) return;
    const tick = setInterval(() => {
      if (document.visibilityState === "visible") devicesStore.refresh().catch((err: unknown) => console.warn("[swarm] refresh failed:", err));
    }, DEVICES_REFRESH_MS);
    return () => clearInterval(tick);
  }, [onDevice, devicesStore]);

  const treeRef = useRef<HTMLUListElement>(null);
  const focusList = useCallback(() => {
    const row = treeRef.current?.querySelector<HTMLElement>("[role=treeitem][tabindex='0']") ?? document.querySelector<HTMLElement>("[data-team-summary]");
    row?.focus();
    return !!row;
  }, []);

  const member = node?.runId && node.memberId ? state.runs[node.runId]?.members[node.memberId] : undefined;
  const target = useMemo(
    () =>
      node?.runId && node.memberId && member
        ? {
            name: node.name,
            finished: isTerminal(member.status),
            steer: (text: string) => void steer(node.runId!, node.memberId!, text),
            leave: close,
          }
        : null,
    [node, member, steer, close],
  );

  useEffect(() => {
    openChatRuns.set({ client, store, toast, chatApprovals, answerApproval, actions });
    return () => openChatRuns.set(null);
  }, [client, store, toast, chatApprovals, answerApproval, actions]);
  useSyncExternalStore(openChatRuns.subscribe, openChatRuns.rowsVersion);
  const rowCalls = useSyncExternalStore(openChatRuns.subscribe, openChatRuns.calls);
  const match = useMemo(() => matchRunsToCalls(rowCalls, state), [rowCalls, state]);

  const questions = helperQuestions(state);
  // The tree stays under the composer while a team works, and after it until the user writes again.
  const all = Object.values(state.runs);
  const lastEnd = Math.max(0, ...all.map((r) => r.finishedAt ?? r.updatedAt ?? 0));
  const over = all.every((r) => isTerminal(r.status)) && lastAskedAt !== null && lastEnd > 0 && lastAskedAt > lastEnd;
  const docked = tree.size > 0 && (!over || node !== undefined);
  // A run is drawn with its own turn: in the rows where its call shows. After the rows only one
  // still at work with no call of its own there (the turn going on); a finished run whose turn is
  // not loaded is not drawn at all, so its cards never trail under newer replies.
  const alone = new Set(match.alone);
  const runs = Object.values(state.runs)
    .filter((r) => !openChatRuns.shownInRows(r.id) && alone.has(r.id) && !isTerminal(r.status))
    .sort((a, b) => (a.createdAt ?? 0) - (b.createdAt ?? 0));
  return {
    event,
    runEnded,
    questions:
      runs.length > 0 ? (
        <div className={styles.questions}>
          {runs.map((run) => (
            <RunCard
              key={run.id}
              client={client}
              store={store}
              run={run}
              questions={questions.filter((q) => q.runId === run.id)}
              chatApprovals={chatApprovals}
              toast={toast}
              answerApproval={answerApproval}
            />
          ))}
        </div>
      ) : null,
    list: docked ? <TeamDock tree={tree} devices={devices} focus={focusKey} treeRef={treeRef} onOpen={openKey} onLeave={focusComposer} /> : null,
    layer:
      node && node.memberId ? (
        <MemberLayer
          key={node.key}
          client={client}
          state={state}
          tree={tree}
          node={node}
          onUp={up}
          onClose={close}
          onOpen={openKey}
          onAll={() => {
            close();
            requestAnimationFrame(() => scrollToFirstAsk());
          }}
          answerApproval={answerApproval}
          onStop={() => void actions.stopMember(node.runId!, node.memberId!)}
        />
      ) : null,
    target,
    focusList: docked ? focusList : undefined,
    asking: questions.some((q) => !q.answer) || Object.values(state.runs).some((r) => r.approvals.some((a) => !chatApprovals.has(a.request_id))),
  };
}

/** The tree, rebuilt as the state changes, keeping the nodes that did not. */
function useTree(state: ReturnType<SwarmStore["getState"]>, rootName: string): SwarmTree {
  const [memo] = useState(() => new TreeMemo());
  return useMemo(() => memo.build(state, rootName), [memo, state, rootName]);
}

/** Remembers the last tree, so unchanged nodes keep their identity for the views. */
class TreeMemo {
  private last: SwarmTree | null = null;

  build(state: ReturnType<SwarmStore["getState"]>, rootName: string): SwarmTree {
    const active = Object.values(state.runs).some((r) => !isTerminal(r.status));
    this.last = buildSwarmRows(state, { name: rootName, status: active ? "running" : "done", activity: "" }, this.last);
    return this.last;
  }
}

