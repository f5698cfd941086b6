// Test page of the message list: the fixture rows (?theme= picks the theme), driven from
// messages.e2e.mjs through window.e2e; with ?api=&edge= it signs in to the local service and
// shows the file changes of the chat "s_undo". bench/messages-list.mjs drives window.__bench.

import { useCallback, useEffect, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { LocaleRoot } from "../core/i18n";
import type { AmbrelClient, ChangeRecord } from "../core/client";
import { serviceFromAddress, signedInClient } from "./service-client";
import type { ApprovalCard, ApprovalChoice, ChatMessage } from "../conversation/chat-model";
import { ConfirmHost } from "../kit";
import { MessageList, RowServicesContext, ToolOutputContext, type RowServices } from "../conversation/messages";
// The rows' pieces from other features, as the app's chat page has them.
import "../app/root/slots";
import { fixtureRows, longChat } from "./messages-cases";
import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./messages-page.css";

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "dark" ? "dark" : "light";
const CHAT = "s_undo";
const serviceNamed = serviceFromAddress(params);

const DEVICES = new Map([
  ["d_this", { id: "d_this", name: "This PC" }],
  ["d_laptop", { id: "d_laptop", name: "Ada’s laptop" }],
]);

let setRows: (f: (rows: ChatMessage[]) => ChatMessage[]) => void = () => {};
let setStreaming: (on: boolean) => void = () => {};
const answers: { row: string; choice: string }[] = [];

function Page({ initial }: { initial: ChatMessage[] }) {
  const [rows, set] = useState(initial);
  const [streaming, setS] = useState(false);
  const [client, setClient] = useState<AmbrelClient | null>(null);
  const [changes, setChanges] = useState<ChangeRecord[]>([]);
  useEffect(() => {
    setRows = set;
    setStreaming = setS;
    if (serviceNamed) void signedInClient().then(setClient);
  }, []);
  const reload = useCallback(() => {
    if (client) void client.sessionChanges(CHAT).then(setChanges);
  }, [client]);
  useEffect(reload, [reload]);
  const services = useMemo<RowServices | null>(
    () =>
      client && {
        chatId: CHAT,
        busy: false,
        undoChange: (chat, change, body) => client.undoChange(chat, change, body),
        redoChange: (chat, change, body) => client.redoChange(chat, change, body),
        sessionChanges: (chat) => client.sessionChanges(chat),
        changeDiff: (chat, change, path) => client.changeDiff(chat, change, path),
        toolOutput: (ref) => client.toolOutput(ref),
        navigate: () => {},
      },
    [client],
  );
  const onAnswer = useCallback((row: string, _card: ApprovalCard, choice: ApprovalChoice) => answers.push({ row, choice }), []);
  const onRetry = useCallback(() => {}, []);
  const extra = useCallback((m: ChatMessage) => (m.id === "a8" && changes.length ? { changes, onChangesReload: reload } : {}), [changes, reload]);
  return (
    <RowServicesContext.Provider value={services}>
      <ToolOutputContext.Provider value={{ name: "Ada’s laptop", os: "linux" }}>
        <MessageList
          rows={rows}
          streaming={streaming}
          markDevice
          thisDevice="d_this"
          devices={DEVICES}
          onAnswer={onAnswer}
          onRetry={onRetry}
          onContinue={onRetry}
          onContinueNew={onRetry}
          onFork={onRetry}
          onEdit={onRetry}
          extra={extra}
        />
      </ToolOutputContext.Provider>
      <ConfirmHost />
    </RowServicesContext.Provider>
  );
}

// ---- streaming, for the tests and the benchmark ------------------------------------------

let timer: ReturnType<typeof setInterval> | undefined;

function appendDelta(delta: string) {
  setRows((rows) => {
    const last = rows[rows.length - 1]!;
    return [...rows.slice(0, -1), { ...last, content: last.content + delta }];
  });
}

function startTurn() {
  flushSync(() => {
    setStreaming(true);
    setRows((rows) => [...rows, { id: `live${rows.length}`, role: "assistant", content: "", tools: [], status: "streaming", replayed: 0 }]);
  });
}

const e2e = {
  answers,
  /** Streams a paragraph every `ms` until stopped. */
  stream(ms = 60) {
    startTurn();
    let k = 0;
    timer = setInterval(() => appendDelta(`Paragraph ${++k} of the streamed answer, with enough words to grow the list a little each time.\n\n`), ms);
  },
  stop() {
    clearInterval(timer);
    setStreaming(false);
  },
};

// ---- benchmark -------------------------------------------------------------------------------

type Kind = "rows" | "plain";

function Plain({ rows }: { rows: ChatMessage[] }) {
  return (
    <div className="plain-scroller" data-testid="scroller">
      {rows.map((m) => (
        <p key={m.id}>{m.content}</p>
      ))}
    </div>
  );
}

function BenchPage({ kind, rows: initial }: { kind: Kind; rows: ChatMessage[] }) {
  const [rows, set] = useState(initial);
  const [streaming, setS] = useState(false);
  useEffect(() => {
    setRows = set;
    setStreaming = setS;
  }, []);
  return kind === "plain" ? <Plain rows={rows} /> : <MessageList rows={rows} streaming={streaming} />;
}

// A task of its own without the timers' minimum delay (nested zero timeouts wait 4 ms).
const task = () =>
  new Promise<void>((ok) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => ok();
    channel.port2.postMessage(null);
  });
const frame = () => new Promise<number>((ok) => requestAnimationFrame((t) => ok(t)));
let root: ReturnType<typeof createRoot> | null = null;

const bench = {
  /** Mounts a chat of `turns` turns; answers the time until its first frame is drawn. */
  async open(kind: Kind, turns: number): Promise<number> {
    root?.unmount();
    document.getElementById("root")!.replaceChildren();
    const rows = longChat(turns);
    await frame();
    const t0 = performance.now();
    root = createRoot(document.getElementById("root")!);
    flushSync(() => root!.render(<LocaleRoot><BenchPage kind={kind} rows={rows} /></LocaleRoot>));
    while (!document.querySelector("[data-testid=scroller] p, [data-testid=scroller] article")) await frame();
    await frame();
    return performance.now() - t0;
  },
  /**
   * Streams the deltas into a new last reply, each in a task of its own (as socket messages
   * arrive), while a frame loop counts the frames that came late (over 25 ms apart).
   */
  async stream(deltas: string[]): Promise<{ dropped: number; ms: number }> {
    startTurn();
    await frame();
    let dropped = 0;
    let running = true;
    let last = await frame();
    const watch = (now: number) => {
      if (now - last > 25) dropped += Math.round((now - last) / 16.7) - 1;
      last = now;
      if (running) requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    const t0 = performance.now();
    for (const d of deltas) {
      appendDelta(d);
      await task();
    }
    await frame();
    await frame();
    running = false;
    const ms = performance.now() - t0;
    setStreaming(false);
    return { dropped, ms };
  },
};

// Named apart from other test pages' hooks (the global declarations merge across pages).
const w = window as unknown as { messagesE2e?: typeof e2e; messagesBench?: typeof bench };
if (params.get("bench")) w.messagesBench = bench;
else {
  w.messagesE2e = e2e;
  root = createRoot(document.getElementById("root")!);
  root.render(
    <LocaleRoot>
      <Page initial={fixtureRows()} />
    </LocaleRoot>,
  );
}
