// "Notify me when done" in the chat's options: offered while a run goes on or once the chat is
// watched; the service tells the user's devices when the chat's run ends.

import { useState } from "react";
import type { AmbrelClient } from "../../core/client";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit";

// Chats watched from this page, kept across visits of it.
const watched = new Set<string>();

export function NotifyWhenDone({ client, chatId, running }: { client: AmbrelClient; chatId: string; running: boolean }) {
  const t = useTranslations("app.chat.notify");
  const { toast } = useApp();
  const [, redraw] = useState(0);
  const [busy, setBusy] = useState(false);
  const on = watched.has(chatId);
  if (!running && !on) return null;
  const flip = async () => {
    setBusy(true);
    try {
      if (on) await client.swarm.unwatchSession(chatId);
      else await client.swarm.watchSession(chatId);
      if (on) watched.delete(chatId);
      else watched.add(chatId);
      toast(on ? t("off") : t("on"), "success");
    } catch (err) {
      toast(err instanceof Error ? err.message : String(err), "error");
    } finally {
      setBusy(false);
      redraw((n) => n + 1);
    }
  };
  return (
    <Button size="sm" onClick={() => void flip()} disabled={busy} aria-pressed={on} data-notify-when-done={on ? "on" : "off"}>
      {on ? t("stop") : t("start")}
    </Button>
  );
}
