// Other features hear of a chat the moment this window makes it (a project's new chat joins the
// project then); web/app registers them, so the chat needs to know none of them.

type Listener = (chatId: string) => void;

const listeners = new Set<Listener>();

export function onChatCreated(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function chatCreated(chatId: string): void {
  for (const l of [...listeners]) {
    try {
      l(chatId);
    } catch {
      // A listener's failure is its own; the chat goes on.
    }
  }
}
