// Test page of the payments browser test (payments.e2e.mjs): the real boot of a browser page
// (the web host) against the local service, with one extra page until the chat page exists:
// "/app/e2e/chat?s=<chat>" shows the message rows of a chat that asked for payments, each
// payment placed at the "request_payment" call that asked for it, through the message list's
// own seams.

import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./payments-page.css";
import { useEffect } from "react";
import { bootWindow } from "../app/start/boot-window";
import { ROUTES, type RouteRecord } from "../app/router/routes";
import { useSearchParams } from "../core/router/router";
import { useApp } from "../core/session/context";
import type { ChatMessage, ToolCall } from "../conversation/chat-model";
import { MessageList, type AssistantMessageProps } from "../conversation/messages";
// The rows' pieces from other features, as the app's chat page has them.
import "../app/root/slots";
import { placePayments, sessionPayments, type PaymentRecord } from "../account/payments/pending";

const page = window as unknown as { __e2eConfig?: { apiUrl: string; edgeUrl: string } };
const meta = document.createElement("meta");
meta.name = "quarn-runtime";
meta.content = JSON.stringify({ apiUrl: page.__e2eConfig?.apiUrl, edgeUrl: page.__e2eConfig?.edgeUrl });
document.head.append(meta);

const call = (id: string): ToolCall => ({ id, name: "request_payment", args: null, preview: null, status: "done", startedAt: null, endedAt: null, textOffset: 0 });

function PaymentsChat() {
  const app = useApp();
  const chat = useSearchParams().get("s") ?? "";
  const { setOpenSessionId } = app;
  useEffect(() => {
    setOpenSessionId(chat);
    return () => setOpenSessionId(null);
  }, [chat, setOpenSessionId]);
  const list = sessionPayments(app.payments as readonly PaymentRecord[], chat);
  const rows: ChatMessage[] = [
    { id: "u1", role: "user", content: "Order my usual coffee beans, please.", tools: [], status: "done" },
    { id: "a1", role: "assistant", content: "I found your usual order.", tools: list.map((p) => call(`c_${p.id}`)), status: "done" },
  ];
  const placed = placePayments(rows, list);
  const extra = (row: ChatMessage): Partial<AssistantMessageProps> => ({ payments: placed.byRow.get(row.id) ?? [] });
  return (
    <div className="e2e-chat" data-e2e-chat={chat}>
      <MessageList rows={rows} streaming={false} extra={extra} />
    </div>
  );
}

const routes: RouteRecord[] = [{ path: "/app/e2e/chat", element: PaymentsChat as RouteRecord["element"] }, ...ROUTES];
bootWindow({ desktop: false, routes });
