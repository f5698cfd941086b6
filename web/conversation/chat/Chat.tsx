// The chat page ("/app?s=<chat>"): the transcript of one chat, the messages waiting for the agent
// and the composer. The turns themselves live in `ChatController`; this view wires it to the
// app (client, toasts, the host's presence check, Auto's gate, the side panel) and to the address.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslations } from "../../core/i18n";
import { currentHostOrNull } from "../../core/host";
import { realTimers } from "../../core/live/timers";
import { useRouter, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { SidebarContent } from "../../kit/sidebar";
import { NoticePlace } from "../../kit/notice-place";
import { ChatList, EarlierMessages, TranscriptCache, type ForkedChat } from "../chats";
import { shownRows, TURNS_START } from "../chats/paging";
import { renameErrorKind } from "../chats/logic";
import { HistoryPrefetch } from "../chats/prefetch";
import { useAutoAllowGate } from "../auto-allow";
import { multiDeviceRows, type ApprovalCard, type ApprovalChoice, type ChatMessage } from "../chat-model";
import type { ComposerHandle } from "../composer/contract";
import { useDockOptional } from "../dock";
import { EmptyChat, forgetPendingStarter } from "../firstrun";
import { ARRIVAL } from "../../core/router/nav";
import { CLOUD_DEVICE, newChatOrigin } from "../helpers";
import { Page, useDocumentTitle } from "../../kit";
import { CardsContext, MessageContext, MessageList, RowServicesContext, ToolOutputContext, type AssistantMessageProps, type DeviceEntry, type RowServices } from "../messages";
import { useChatCards } from "./cards";
import { DeviceChips, DevicesPill, OriginBadge, RemovedOriginNotice, useChatDevices } from "./ChatDevices";
import { originOf, removedOrigin } from "./chat-devices";
import { rowSlots } from "../messages/slots";
import { PartBoundary } from "../messages/PartBoundary";
import { useDevices } from "../devices";
import { changesByRow } from "./changes";
import { FOLLOWUP_DELAY_MS, FOLLOWUP_KEPT, followupPrompt, suggestionOf } from "./followup";
import { ChatController } from "./controller";
import { readOpening, type ChatOpening } from "../chats/opening";
import { OpeningState, WorkingElsewhere } from "./Opening";
import { draftStoreFor } from "../composer";
import { sessionKeyFor } from "../outbox";
import { useNewChatKey } from "./keys";
// The composer: one line, so the full composer can take the minimal one's place.
import { Composer, DropZone } from "../composer";
import { SiteSignInNotice, useSiteSignIn } from "./SiteSignIn";
import { SteerQueue } from "./SteerQueue";
import { ChatHeader } from "./ChatHeader";
import { ChatAnnouncer } from "./Announcer";
import { NotifyWhenDone } from "./NotifyWhenDone";
import { BackgroundProcesses } from "./BackgroundProcesses";
import { ChatWorkspaceChip, WorkspaceSuggestionBar, type WorkspaceMarkData } from "../workspaces";
import type { AmbrelClient, ChatListEntry } from "../../core/client";
import { useApproveLink } from "./useApproveLink";
import styles from "./chat.module.css";

const ORIGIN_WAIT_MS = 1_500;
const NO_EXTRA: Partial<AssistantMessageProps> = {};
const NO_RUNS: readonly string[] = [];
const FOCUS_AFTER_FORK_MS = 120;

// Kept across visits of the page, so a chat seen minutes ago opens with its rows at once.
const transcripts = new TranscriptCache<readonly ChatMessage[]>();
// Follow-up suggestions by chat and answer, the latest kept.
const followups = new Map<string, string>();

function useFollowup(client: AmbrelClient, chatId: string | null, rows: readonly ChatMessage[], streaming: boolean): string | null {
  const last = rows.at(-1);
  const key = chatId && last ? `${chatId}\u0000${last.id}` : null;
  const prompt = streaming || !key ? null : followupPrompt(rows);
  const [found, setFound] = useState<{ key: string; text: string } | null>(null);
  useEffect(() => {
    if (!key || !prompt || followups.has(key)) return;
    const abort = new AbortController();
    const timer = setTimeout(() => {
      client.assistText("followup", prompt, abort.signal).then(
        (answer) => {
          const text = suggestionOf(answer);
          if (!text || abort.signal.aborted) return;
          followups.set(key, text);
          if (followups.size > FOLLOWUP_KEPT) followups.delete(followups.keys().next().value!);
          setFound({ key, text });
        },
        () => {},
      );
    }, FOLLOWUP_DELAY_MS);
    return () => {
      clearTimeout(timer);
      abort.abort();
    };
  }, [client, key, prompt]);
  if (!key || !prompt) return null;
  return followups.get(key) ?? (found?.key === key ? found.text : null);
}

function sessionStore(): Storage | null {
  try {
    return sessionStorage;
  } catch {
    return null;
  }
}

export default function Chat() {
  const app = useApp();
  const t = useTranslations("app.chat");
  const say = useTranslations("app.chat.actions");
  const router = useRouter();
  const [lmsOpen, setLmsOpen] = useState(false);
  const query = useSearchParams();
  const chatParam = query.get("s");
  // A workspace named in the address of a new chat; the first send's chat joins it.
  const workspaceFor = useRef<string | null>(null);
  const wsParam = query.get("ws");
  // The workspace chip's "Remove from workspace" before the first message.
  const [wsDropped, setWsDropped] = useState<string | null>(null);
  const pendingWorkspace = chatParam === null && wsParam !== wsDropped ? wsParam : null;
  useEffect(() => {
    if (chatParam === null) workspaceFor.current = pendingWorkspace;
  }, [chatParam, pendingWorkspace]);
  const composer = useRef<ComposerHandle>(null);
  // The open chat's title as the list knows it, and a count that makes the list read again.
  const [chatTitleText, setChatTitleText] = useState<string | null>(null);
  const [openEntry, setOpenEntry] = useState<ChatListEntry | null>(null);
  const [listVersion, setListVersion] = useState(0);
  // The chat last forked from this page, put at the top of the list until the list reads it.
  const [forked, setForked] = useState<ForkedChat | null>(null);
  // Whether the open chat's entry says a run goes on, and the chat whose run proved over.
  const openActive = useRef(false);
  const [settled, setSettled] = useState<string | null>(null);
  const dock = useDockOptional();
  const gate = useAutoAllowGate();
  const userId = typeof app.user?.id === "string" ? app.user.id : "";
  // Histories read while the pointer rests on a chat in the list; opening it takes one.
  const [prefetch] = useState(() => new HistoryPrefetch<ChatOpening>(realTimers, (id) => readOpening(app.client, id)));
  const [controller] = useState(
    () =>
      new ChatController({
        client: app.client,
        timers: realTimers,
        storage: sessionStore(),
        prefetch,
        cache: {
          get: (chat) => transcripts.get(userId, chat),
          set: (chat, rows) => transcripts.set(userId, chat, rows),
          drop: (chat) => transcripts.drop(userId, chat),
        },
      }),
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const { onEvent, onReconnect } = app;
  useEffect(() => {
    const offs = [
      onEvent("session.activity", (body) => controller.activity(body)),
      onEvent("session.steered", (body) => controller.steered(body)),
      onReconnect(() => void controller.reconnected(openActive.current)),
    ];
    return () => offs.forEach((off) => off());
  }, [controller, onEvent, onReconnect]);
  const snap = useSyncExternalStore(controller.subscribe, controller.snapshot);
  const focusComposer = useCallback(() => composer.current?.focus(), []);
  const lastAskedAt = snap.rows.findLast((r) => r.role === "user")?.sentAt ?? null;
  const helpers = rowSlots().useChatHelpers(app.client, snap.chatId, focusComposer, lastAskedAt);
  // The computers of the chat, where it runs, and whether that computer was removed.
  const devicesState = useDevices();
  const devicesStore = app.devices;
  const { toast } = app;
  const deviceError = useCallback((text: string) => void toast(text, "error"), [toast]);
  const chatDevices = useChatDevices(app.client, snap.chatId, openEntry?.devices, deviceError);
  const origin = originOf(openEntry);
  const removed = removedOrigin(origin, devicesState.devices, devicesState.computers);
  // The computer the chat's commands run on, for the terminal steps.
  const runsOn = (devicesState.computers ?? []).find((c) => c.id === chatDevices.selection.defaultId);
  const outputComputer = useMemo(() => (runsOn ? { name: runsOn.name ?? "", os: runsOn.os ?? "" } : null), [runsOn]);
  useEffect(() =>
    controller.connect({
      runSettled: (id) => setSettled(id),
      instanceRunning: () => (app.instance?.status ?? "running") === "running",
      opened: (id) => router.replace(`/app?s=${encodeURIComponent(id)}`),
      toast: (text, kind = "info") => void app.toast(text, kind),
      restoreText: (text) => composer.current?.setText(text),
      clearComposer: (text) => {
        if (composer.current?.getText().trim() === text) composer.current.setText("");
      },
      park: (text, reason, chatId) => composer.current?.park(text, reason, chatId),
      busyElsewhereText: () => t("origin.busyElsewhere", { name: origin?.kind === "node" && origin.name ? origin.name : t("origin.cloud") }),
      confirmPresence: async () => {
        const host = currentHostOrNull();
        if (!host?.approve) return true;
        const answer = await host.approve({ title: t("page.confirmDevice") });
        return answer !== null && answer !== "deny";
      },
      autoAllow: (action) => gate.allow(action),
      // A chat made by the first message joins the list at once; anything else reads the list again.
      chatsChanged: (added) =>
        added ? setForked({ id: added.id, from: null, title: added.title, at: Math.floor(Date.now() / 1000), running: true }) : setListVersion((n) => n + 1),
      afterCreate: async (id) => {
        const ws = workspaceFor.current;
        workspaceFor.current = null;
        if (ws) await app.client.setSessionWorkspace(id, ws).catch((e: unknown) => void app.toast(e instanceof Error ? e.message : String(e), "error"));
        const host = currentHostOrNull();
        const node = host?.localNode ? await Promise.race([host.localNode().catch(() => null), new Promise<null>((ok) => setTimeout(() => ok(null), ORIGIN_WAIT_MS))]) : null;
        const origin = node ? newChatOrigin(app.devices.getState().computers as never, node) : { ...CLOUD_DEVICE };
        await app.client.setSessionOrigin(id, origin).catch(() => {});
        await chatDevices.applyPending(id);
      },
      visible: () => document.visibilityState !== "hidden",
      helperEvent: helpers.event,
      helperRunEnded: helpers.runEnded,
      say: (key) => say(key),
      forked: ({ id, from, title }) => {
        setForked({ id, from, title, at: Math.floor(Date.now() / 1000) });
        draftStoreFor(app.client).clear(sessionKeyFor(userId, id));
        router.push(`/app?s=${encodeURIComponent(id)}`);
        if (matchMedia?.("(pointer: fine)").matches) setTimeout(() => composer.current?.focus(), FOCUS_AFTER_FORK_MS);
        void app.toast(say("forked"), "success");
      },
      leave: () => router.push("/app"),
      computers: () => ({ list: (app.devices.getState().computers ?? []).map((c) => ({ ...c, online: app.devices.online(c.id) })), connected: chatDevices.selection.devices }),
      thisDevice: () => app.client.deviceId,
    }),
  );
  const openChatId = snap.chatId;
  const onOpenActive = useCallback(
    (active: boolean) => {
      openActive.current = active;
      if (openChatId) controller.entryRunState(openChatId, active);
    },
    [controller, openChatId],
  );
  // A chat whose opening waited for the instance is read once it runs.
  const instanceStatus = app.instance?.status;
  useEffect(() => {
    if (instanceStatus === "running") controller.instanceRuns();
  }, [controller, instanceStatus]);

  // The address chooses the chat; a workspace in it applies to the first send's new chat.
  useEffect(() => {
    void controller.open(chatParam);
  }, [controller, chatParam]);

  const { setOpenSessionId } = app;
  useEffect(() => {
    setOpenSessionId(snap.chatId);
    return () => setOpenSessionId(null);
  }, [snap.chatId, setOpenSessionId]);

  // The desktop learns which chat this window shows; another window showing it already wins.
  useEffect(() => {
    const win = currentHostOrNull()?.windows;
    // Before the chat the address names is open, "no chat" would take this window's chat away
    // from the desktop's list for a moment (and from the mark other windows show).
    if (!win || (snap.chatId === null && chatParam !== null)) return;
    let live = true;
    win.setChat(snap.chatId, query.get("helper"), chatTitleText).then(
      (other) => live && other !== null && other !== undefined && snap.chatId !== null && router.replace("/app"),
      () => {},
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snap.chatId, chatParam, chatTitleText, query.get("helper")]);

  // The side panel hears of the chat once the page shows the chat its address names (before,
  // "no chat" would count as the first chat and drop the opened chat's browser section).
  const setFeed = dock?.setFeed;
  const shownChat = snap.chatId === chatParam;
  useEffect(() => {
    if (shownChat) setFeed?.({ sessionId: snap.chatId, messages: snap.rows, streaming: snap.streaming, runs: snap.runs ?? NO_RUNS });
  }, [setFeed, shownChat, snap.chatId, snap.rows, snap.streaming, snap.runs]);

  // After every turn the composer takes the keys again, where there is a pointer.
  const wasStreaming = useRef(false);
  useEffect(() => {
    if (wasStreaming.current && !snap.streaming && matchMedia?.("(pointer: fine)").matches) composer.current?.focus();
    wasStreaming.current = snap.streaming;
  }, [snap.streaming]);

  useNewChatKey(
    useCallback(() => {
      router.push("/app");
      composer.current?.focus();
    }, [router]),
  );

  const onAnswer = useCallback(
    (rowId: string, card: ApprovalCard, choice: ApprovalChoice, auto?: boolean, reason?: string) => {
      // The card's buttons go with the answer: the focus they held moves to the composer.
      const fromCard = document.activeElement?.closest("[data-testid=approval-card]");
      void controller.answer(rowId, card, auto ? "auto" : choice, reason);
      if (fromCard) composer.current?.focus();
    },
    [controller],
  );
  useApproveLink(snap.rows, controller.answer);
  const signIn = useSiteSignIn((ask) => void controller.send(ask));
  // Editing needs the instance and no turn running.
  const canEdit = !snap.streaming && app.instance?.status === "running";
  const onContinueNew = useCallback((rowId: string) => controller.continueNew(rowId, chatTitleText), [controller, chatTitleText]);

  // A long chat shows its last turns; loaded rows above them count as more to show.
  const shown = useMemo(() => shownRows(snap.rows, snap.turns ?? TURNS_START), [snap.rows, snap.turns]);
  const earlier = shown.hidden ? "more" : (snap.earlier ?? null);

  const steers = snap.steers.filter((s) => s.sessionId === (snap.chatId ?? ""));
  const lastUser = [...snap.rows].reverse().find((r) => r.role === "user");
  const empty = snap.chatId === null && snap.rows.length === 0;
  // The first run is not for a page reached by a deep link or from the work area.
  const [cameFromElsewhere] = useState(() => ARRIVAL.deepLink || (ARRIVAL.from?.startsWith("/app/work") ?? false));
  const [composerFocus, setComposerFocus] = useState(0);
  const onComposerFocus = useCallback(() => setComposerFocus((n) => n + 1), []);
  // Once the new chat has a message of its own, a starter waiting for its connection is not sent.
  const newChatSent = snap.chatId === null && snap.rows.length > 0;
  useEffect(() => {
    if (newChatSent) forgetPendingStarter();
  }, [newChatSent]);
  // The follow-up suggestion of the last answer: the composer's placeholder, filled in with Tab.
  const suggestion = useFollowup(app.client, snap.chatId, snap.rows, snap.streaming);
  // The first run and the starters depend on whether the account has chats at all.
  const [chatCount, setChatCount] = useState<number | null>(null);
  const { client } = app;
  useEffect(() => {
    if (!empty) return;
    let live = true;
    client.sessions(1).then(
      (list) => live && setChatCount(list.length),
      () => live && setChatCount(0),
    );
    return () => {
      live = false;
    };
  }, [client, empty]);

  // What the rows do beyond drawing themselves: files, the turn's changes, full outputs, links.
  const pinTool = dock?.pinTool;
  const focusCall = dock?.focusCall;
  const services = useMemo<RowServices>(
    () => ({
      chatId: openChatId,
      busy: snap.streaming,
      undoChange: (chat, change, body) => client.undoChange(chat, change, body),
      redoChange: (chat, change, body) => client.redoChange(chat, change, body),
      sessionChanges: (chat) => client.sessionChanges(chat),
      changeDiff: (chat, change, path) => client.changeDiff(chat, change, path),
      toolOutput: (ref) => client.toolOutput(ref),
      navigate: (path) => router.push(path),
      thumbnail: async (id) => {
        const res = await client.fetchFile(id, { thumb: true });
        return res.ok ? res.blob() : null;
      },
      ...(pinTool
        ? {
            pin: (callId: string) => {
              const call = controller.snapshot().rows.flatMap((r) => r.tools).find((c) => c.id === callId);
              if (call) pinTool(call);
            },
          }
        : {}),
      ...(focusCall ? { focus: focusCall } : {}),
    }),
    [client, controller, openChatId, snap.streaming, router, pinTool, focusCall],
  );
  // Placed again only when the turns change, not at each streamed word.
  const turnsKey = snap.rows.map((r) => `${r.role[0]}${r.teamNote === undefined ? "" : "n"}${r.id}`).join(" ");
  const byRow = useMemo(() => changesByRow(snap.rows, snap.changes ?? []), [turnsKey, snap.changes]); // eslint-disable-line react-hooks/exhaustive-deps
  const { usePaymentPlacement, payment: Payment } = rowSlots();
  const payments = usePaymentPlacement(snap.rows, snap.chatId);
  const extra = useCallback(
    (row: ChatMessage): Partial<AssistantMessageProps> => {
      const changes = byRow.get(row.id);
      const placed = payments.byRow.get(row.id);
      // A turn stopped because its computer went offline offers Try again once it is back.
      const offline = row.errorCode === "node_offline" ? row.offlineDevice?.id : undefined;
      if (!changes && !placed && !offline) return NO_EXTRA;
      return {
        ...(changes ? { changes, onChangesReload: controller.reloadChanges } : {}),
        ...(placed ? { payments: placed } : {}),
        ...(offline ? { waking: devicesStore.online(offline) === true } : {}),
      };
    },
    [byRow, payments, controller, devicesStore, devicesState], // eslint-disable-line react-hooks/exhaustive-deps -- presence changes come with the devices' state
  );
  const trailing = (
    <>
      {payments.trailing.map((id) => (
        <PartBoundary key={id} part={id} text="">
          <Payment id={id} />
        </PartBoundary>
      ))}
      <PartBoundary part={helpers.questions} text="">
        {helpers.questions}
      </PartBoundary>
    </>
  );
  // The chat in Auto offers "Allow in Auto from now on" on its approval cards.
  const [mode, setMode] = useState<string | null>(null);
  // Where each message came from, once the chat has messages from two or more devices.
  const directory = useMemo(
    () => new Map<string, DeviceEntry>((devicesState.devices ?? []).map((d) => [d.id, { id: d.id, name: d.name ?? "", removedAt: d.revokedAt ? 1 : null }])),
    [devicesState.devices],
  );
  const markDevice = useMemo(() => multiDeviceRows(snap.rows).size > 0, [snap.rows]);
  const { answerTimerScope: TimerScope } = rowSlots();
  const { lookup, cards } = useChatCards(snap.rows, snap.streaming, controller.send);
  // Renaming from the header: the list shows the new title at once; a refusal reads it again.
  const tRename = useTranslations("app.chats.rename");
  const [renamed, setRenamed] = useState<{ id: string; title: string } | null>(null);
  const onRename = useCallback(
    async (title: string) => {
      const id = snap.chatId;
      if (!id) return null;
      setRenamed({ id, title });
      try {
        await client.renameSession(id, title);
        return null;
      } catch (err) {
        const text = tRename(renameErrorKind(err));
        toast(text, "error");
        setListVersion((n) => n + 1);
        return text;
      }
    },
    [client, snap.chatId, tRename, toast],
  );

  // The list names the chat; where it is not mounted (the sidebar closed on a narrow window), the
  // chat's first words do, as a new chat's row is first named.
  const firstWords = snap.rows.find((r) => r.role === "user")?.content.trim().slice(0, 48) ?? "";
  const shownTitle = snap.chatId ? (chatTitleText ?? firstWords) : t("header.newChat");
  useDocumentTitle(shownTitle);

  const { livePane: LivePaneSlot, projectChip: ProjectChip, lmsPicker: LmsPicker } = rowSlots();
  // A question or approval waiting for the user keeps the screens from opening over it.
  const asking = helpers.asking || snap.rows.some((r) => r.approvals?.some((a) => a.state === "pending" || a.state === "sending"));
  return (
    <Page className={styles.page}>
      <DropZone
        className={styles.chat}
        onFiles={(files) => composer.current?.addFiles(files)}
        data-page="chat"
        data-chat-page=""
        data-chat={snap.chatId ?? ""}
        data-streaming={snap.streaming ? "true" : "false"}
      >
        <ChatHeader
          client={client}
          chatId={snap.chatId}
          title={shownTitle}
          onRename={snap.chatId ? onRename : undefined}
          tools={<DevicesPill chatId={snap.chatId} devices={devicesState} store={devicesStore} chat={chatDevices} />}
          chips={
            <>
              <OriginBadge origin={origin} running={snap.streaming || snap.working === true} removed={removed !== null} store={devicesStore} compact />
              <DeviceChips selection={chatDevices.selection} devices={devicesState} store={devicesStore} />
              <ProjectChip sessionId={snap.chatId} />
              <ChatWorkspaceChip
                sessionId={snap.chatId}
                listed={(openEntry?.workspace as WorkspaceMarkData | null | undefined) ?? null}
                pending={pendingWorkspace}
                onClearPending={() => setWsDropped(wsParam)}
              />
            </>
          }
          options={snap.chatId && <NotifyWhenDone client={client} chatId={snap.chatId} running={snap.streaming || snap.working === true} />}
        />
        {snap.chatId && <WorkspaceSuggestionBar sessionId={snap.chatId} />}
        {signIn.site && <SiteSignInNotice site={signIn.site} onDone={signIn.done} />}
        <div className={styles.live}>
          <PartBoundary part={snap.chatId} text="">
            <LivePaneSlot client={client} chatId={snap.chatId} running={snap.streaming || snap.working === true} asking={asking} />
          </PartBoundary>
        </div>
        <div className={styles.thread}>
          <PartBoundary part={helpers.layer} text="">
            {helpers.layer}
          </PartBoundary>
          {empty ? (
            <div className={styles.empty}>
              <EmptyChat
                chatCount={chatCount}
                cameFromElsewhere={cameFromElsewhere}
                composerFocus={composerFocus}
                onFinished={() => composer.current?.focus()}
                onSend={(text) => void controller.send(text)}
                onPrefill={(text) => composer.current?.setText(text)}
                onAttach={(text) => {
                  composer.current?.setText(text);
                  composer.current?.pickFiles();
                }}
                onGrade={(kind) => {
                  if (kind === "lms") return setLmsOpen(true);
                  // Files to grade: the ask goes into an empty box only, never over what was typed.
                  if (composer.current?.getText().trim() === "") composer.current.setText(t("gradeFiles"));
                  composer.current?.pickFiles();
                }}
              />
            </div>
          ) : snap.failed || (snap.loading && snap.rows.length === 0) ? (
            <OpeningState waking={snap.waking === true} failed={snap.failed ?? null} onRetry={() => void controller.retryOpen()} />
          ) : (
            <RowServicesContext.Provider value={services}>
            <ToolOutputContext.Provider value={outputComputer}>
            <TimerScope client={client} sessionId={snap.chatId}>
            <MessageContext.Provider value={lookup}>
            <CardsContext.Provider value={cards}>
            <MessageList
              header={snap.rows.length > 0 ? <EarlierMessages state={earlier} onLoad={controller.loadEarlier} /> : null}
              rows={shown.rows}
              streaming={snap.streaming}
              onAnswer={onAnswer}
              onRetry={controller.retry}
              onContinue={controller.continueTurn}
              onFork={controller.fork}
              onContinueNew={onContinueNew}
              onEdit={canEdit ? controller.edit : undefined}
              idle={!snap.streaming}
              extra={extra}
              markDevice={markDevice}
              autoChat={mode === "auto"}
              footer={trailing}
              thisDevice={client.deviceId}
              devices={directory}
            />
            </CardsContext.Provider>
            </MessageContext.Provider>
            </TimerScope>
            </ToolOutputContext.Provider>
            </RowServicesContext.Provider>
          )}
        </div>
        <div className={styles.bottom}>
          {snap.working && !snap.streaming && <WorkingElsewhere />}
          {removed && chatDevices.selection.devices.length === 0 && !snap.streaming && <RemovedOriginNotice name={removed.name} />}
          <BackgroundProcesses client={client} chatId={snap.chatId} instanceRuns={(instanceStatus ?? "running") === "running"} />
          <SteerQueue
            items={steers}
            streaming={snap.streaming}
            approvalWaiting={snap.approvalWaiting}
            onSendNow={controller.sendSteerNow}
            onEdit={controller.editSteer}
            onRemove={controller.removeSteer}
          />
          <NoticePlace />
          <Composer ref={composer} chatId={snap.chatId} streaming={snap.streaming} send={controller.send} stop={controller.stop} usageTick={snap.usage ?? 0} compacting={snap.compacting ?? null} lastUserText={lastUser?.content ?? null} suggestion={suggestion} onMode={setMode} onFocus={onComposerFocus} helperTarget={helpers.target} onHelperList={helpers.focusList} />
          <PartBoundary part={helpers.list} text="">
            {helpers.list}
          </PartBoundary>
        </div>
      </DropZone>
      <ChatAnnouncer chatId={snap.chatId} rows={snap.rows} streaming={snap.streaming} />
      {gate.dialog}
      <SidebarContent>
        <ChatList openChat={snap.chatId} version={listVersion + (snap.streaming ? 0 : 1)} onOpenTitle={setChatTitleText} onOpenActive={onOpenActive} onOpenEntry={setOpenEntry} settled={settled} forked={forked} renamed={renamed} prefetch={prefetch} />
      </SidebarContent>
      <LmsPicker open={lmsOpen} onClose={() => setLmsOpen(false)} />
    </Page>
  );
}
