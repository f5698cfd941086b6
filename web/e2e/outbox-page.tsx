// Test page of the outbox (outbox.e2e.mjs): a bare composer of one chat over the local service
// (?api=&edge=, ?theme=). Offline, a message goes to the outbox; online, it is sent, and a
// message the instance turned away is parked; the outbox sends its entries once the service
// takes them. window.outboxPage reads the chat's messages back from the service.

import { useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { AmbrelClient } from "../core/client";
import { LocaleRoot } from "../core/i18n/provider";
import { chatStream } from "../core/live/chat";
import { Button } from "../kit/Button";
import { OutboxStatus, newEntryId, parkReason, useOutbox, type OutboxEntry } from "../conversation/outbox";
import { serviceFromAddress, signedInClient } from "./service-client";
import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./composer-pages.css";

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "dark" ? "dark" : "light";
const CHAT = params.get("chat") ?? "s_outbox";
serviceFromAddress(params);

declare global {
  interface Window {
    outboxPage?: { messages(): Promise<unknown[]>; errors: string[] };
  }
}
const errors: string[] = [];

/** Sends a message and resolves once the service accepted it (the answer streams on unheard). */
function accepted(client: AmbrelClient, text: string, key: string): Promise<void> {
  return new Promise((resolve, reject) => {
    chatStream(client, CHAT, text, () => {}, null, null, null, { idempotencyKey: key, onAccepted: resolve }).catch(reject);
  });
}

function Composer({ client, userId }: { client: AmbrelClient; userId: string }) {
  const [text, setText] = useState("");
  const send = useCallback((body: string, entry: OutboxEntry) => accepted(client, body, entry.id), [client]);
  const outbox = useOutbox({ userId, chatId: CHAT, send, onSendError: (err) => errors.push(String(err)) });

  const submit = async () => {
    const body = text.trim();
    if (!body) return;
    setText("");
    if (!outbox.online) {
      if (!outbox.queue(body)) setText(body);
      return;
    }
    try {
      await accepted(client, body, newEntryId());
    } catch (err) {
      const reason = parkReason(err);
      if (reason) {
        if (!outbox.park(body, reason)) setText(body);
      } else {
        errors.push(String(err));
        setText(body);
      }
    }
  };

  return (
    <div className="foot-column">
      <OutboxStatus outbox={outbox} />
      <div className="outbox-composer">
        <textarea aria-label="Message" value={text} onChange={(e) => setText(e.target.value)} data-composer="" />
        <Button variant="primary" onClick={() => void submit()} data-send="">
          Send
        </Button>
      </div>
    </div>
  );
}

function Page() {
  const [client, setClient] = useState<{ client: AmbrelClient; userId: string } | null>(null);
  useEffect(() => {
    void signedInClient().then(async (c) => {
      const me = (await c.me()) as { user?: { id?: string } };
      window.outboxPage = { messages: () => c.messages(CHAT), errors };
      setClient({ client: c, userId: String(me.user?.id ?? "") });
    });
  }, []);
  return client ? <Composer client={client.client} userId={client.userId} /> : null;
}

createRoot(document.getElementById("root")!).render(
  <LocaleRoot>
    <Page />
  </LocaleRoot>,
);
