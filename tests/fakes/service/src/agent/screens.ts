// The "screen" answer: the agent works on the user's computer "Studio" and in its own browser, so
// the chat's rows offer Watch live and View, and the live screens have a tab of the agent's to show.

import { browserFor } from "../routes/browser";
import type { Turn } from "./paths";

export async function playScreens(turn: Turn): Promise<void> {
  const { state, userId } = turn.account();
  await turn.say("Let me look at your screen on Studio.\n\n");
  await turn.tool("computer_use", { action: "click", node: "Studio", app: "Finder" }, { result: { ok: true } });
  await turn.say("Now a page in my browser.\n\n");
  const browser = browserFor(state);
  browser.tabs.set(userId, [{ id: "tab_docs", title: "Example Domain", url: "https://example.com/", active: true, loading: false, busy: false, openedBy: "agent", handoff: null, lastActivityAt: state.now() }]);
  browser.changed(userId);
  await turn.tool("browser_open", { url: "https://example.com/", tab: "tab_docs" }, { result: { ok: true } });
  await turn.say("Press Watch live or View to see them.\n\n");
}
