// Test page for the browser suite of the side panel, workspaces and the first run (dock.e2e.mjs):
// the real boot of the main window with the desktop stand-in, against the local service, and one
// extra page, "/app/e2e-chat", that stands where the chat page will: it reports a chat to the side
// panel (`?s=` the chat, `streaming=1` an answer that is using the browser), shows the chat's
// workspace suggestion and the dialog that makes a workspace and, for a new chat, the empty chat with its first run and starters.

import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { useEffect, useMemo, useState } from "react";
import { E2E_INFO, standInDesktop } from "../../../e2e/desktop-standin";
import { useSearchParams } from "../../../core/router/router";
import { ROUTES, type RouteRecord } from "../../../app/router/routes";
import { bootWindow } from "../../../app/start/boot-window";
// The slots the app fills: the first run connects through the connections page's list and flows.
import "../../../app/root/slots";
import type { ChatMessage, ToolCall } from "../../chat-model/types";
import { EmptyChat } from "../../firstrun";
import { WorkspaceDialog, WorkspaceSuggestionBar } from "../../workspaces";
import { useDock } from "../provider";

interface E2e {
  emit(event: string, payload: unknown): void;
  /** Addresses the page asked the desktop to open. */
  opened: string[];
  /** What the empty chat sent, filled in or attached. */
  chat: { action: string; text: string }[];
}

const page = window as unknown as { __e2eConfig?: { apiUrl: string; edgeUrl?: string }; __e2eDock?: E2e };
const config = page.__e2eConfig ?? { apiUrl: "http://127.0.0.1:9" };
const opened: string[] = [];
const chat: E2e["chat"] = [];
const desktop = standInDesktop(
  { ...E2E_INFO, apiUrl: config.apiUrl, edgeUrl: config.edgeUrl ?? config.apiUrl },
  { open_external: (args) => void opened.push(String(args.url)) },
);
page.__e2eDock = { emit: desktop.emit, opened, chat };

const call = (over: Partial<ToolCall>): ToolCall => ({ id: "c1", name: "browser_navigate", args: null, preview: null, status: "running", startedAt: 1, endedAt: null, textOffset: 0, ...over });

/** A step the test pins: typing a password into a page. */
const PASSWORD_STEP = call({ id: "c-pass", name: "browser_type", status: "done", args: { selector: "#password", text: "hunter2-secret" }, preview: "hunter2-secret" });

function ChatProbe() {
  const query = useSearchParams();
  const dock = useDock();
  const sessionId = query.get("s");
  const streaming = query.get("streaming") === "1";
  const chats = query.get("chats");
  const [sent, setSent] = useState(0);
  const [dialog, setDialog] = useState(false);
  const messages = useMemo<ChatMessage[]>(
    () =>
      streaming
        ? [
            { id: "u1", role: "user", content: "Book it", tools: [], status: "done" } as unknown as ChatMessage,
            { id: "a1", role: "assistant", content: "", tools: [call({ args: { url: "https://example.com" } })], status: "streaming" } as unknown as ChatMessage,
          ]
        : [],
    [streaming],
  );
  const { setFeed } = dock;
  useEffect(() => setFeed({ sessionId, messages, streaming }), [setFeed, sessionId, messages, streaming]);
  const record = (action: string) => (text: string) => {
    chat.push({ action, text });
    setSent((n) => n + 1);
  };
  return (
    <div data-page="e2e-chat" data-sent={sent}>
      <button type="button" data-pin-password="" onClick={() => dock.pinTool(PASSWORD_STEP)}>
        Pin step
      </button>
      <button type="button" data-new-workspace="" onClick={() => setDialog(true)}>
        New workspace
      </button>
      {dialog && <WorkspaceDialog open onClose={() => setDialog(false)} sessionIds={sessionId ? [sessionId] : []} />}
      {sessionId && <WorkspaceSuggestionBar sessionId={sessionId} />}
      {!sessionId && (
        <EmptyChat chatCount={chats === null ? null : Number(chats)} chatEmpty={sent === 0} onSend={record("send")} onPrefill={record("prefill")} onAttach={record("attach")} />
      )}
    </div>
  );
}

const routes: RouteRecord[] = [...ROUTES];
// Before the catch-all "not found" route.
routes.splice(routes.length - 1, 0, { path: "/app/e2e-chat", element: ChatProbe });

bootWindow({ desktop: true, bridge: desktop.bridge, fetch: (input, init) => window.fetch(input, init), routes });
