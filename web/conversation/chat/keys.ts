// The chat page's own keys (the composer takes Cmd or Ctrl+K itself).

import { useEffect } from "react";

/** Cmd or Ctrl+Shift+O: a new chat. */
export const isNewChatKey = (e: Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "shiftKey" | "altKey" | "key">) =>
  (e.metaKey || e.ctrlKey) && e.shiftKey && !e.altKey && e.key.toLowerCase() === "o";

export function useNewChatKey(start: () => void): void {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (!isNewChatKey(e)) return;
      e.preventDefault();
      start();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [start]);
}
