// The connect piece of the chat's first run and starters: the shared connections list and the
// connect flow with its OAuth sign-in shown in the page (no dialog), as the first run reads them.

import { useCallback, useMemo } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import type { FirstRunConnect } from "../../conversation";
import { readConnection } from "./catalogue";
import { useConnections } from "./store";
import { useConnectFlow } from "./useConnectFlow";

export function useFirstRunConnect(): FirstRunConnect {
  const { list } = useConnections();
  const { connect: start, busy, oauth, dialogs } = useConnectFlow({ inlineOAuth: true });
  const { toast } = useApp();
  const t = useTranslations("app.connections.flow");
  const connections = useMemo(
    () =>
      list?.map((c) => ({
        id: c.id,
        name: c.name,
        interests: c.interests,
        connected: c.state === "connected" && !c.needsReconnect,
        account: c.account,
        connecting: busy === c.id || c.state === "connecting",
      })) ?? null,
    [list, busy],
  );
  const connect = useCallback(
    (id: string, name: string) => {
      // A starter may name a connection the list does not hold (yet): the service's answer says its flow.
      const c = list?.find((x) => x.id === id) ?? readConnection({ id, name });
      if (c) void start(c);
      else toast(t("failed", { name }), "error");
    },
    [list, start, toast, t],
  );
  const signInId = oauth?.id ?? null;
  const signInUrl = oauth?.url ?? null;
  const signIn = useMemo(() => (signInId && signInUrl ? { id: signInId, url: signInUrl } : null), [signInId, signInUrl]);
  return { list: connections, connect, signIn, dialogs };
}
