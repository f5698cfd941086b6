// Small hooks of the rows: the whole output of a step whose result the service cut short.

import { useContext, useEffect, useState } from "react";
import type { ToolCall } from "../chat-model";
import { useRowServices } from "./context";
import { MessageIdContext } from "./row-id";

export type OutputState = { state: "whole"; text: null } | { state: "loading"; text: null } | { state: "failed"; text: null } | { state: "loaded"; text: string };

/** The whole output of a partial result, read once per chat and message (the client caches it). */
export function useToolOutput(call: ToolCall, wanted = true): OutputState {
  const services = useRowServices();
  const messageId = useContext(MessageIdContext);
  const need = wanted && call.partial === true && services?.chatId != null && messageId !== null;
  const key = need ? `${services?.chatId}/${messageId}` : null;
  const [out, setOut] = useState<{ key: string | null; value: OutputState }>({ key: null, value: { state: "whole", text: null } });
  useEffect(() => {
    if (key === null || !services?.chatId || !messageId) return;
    let live = true;
    services.toolOutput({ sessionId: services.chatId, messageId }).then(
      (text) => live && setOut({ key, value: { state: "loaded", text } }),
      () => live && setOut({ key, value: { state: "failed", text: null } }),
    );
    return () => {
      live = false;
    };
  }, [key, services, messageId]);
  if (key === null) return { state: "whole", text: null };
  return out.key === key ? out.value : { state: "loading", text: null };
}
