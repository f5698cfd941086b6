// The "screen" answer: the agent works on the user's computer "Studio" and in its own browser, so
// the chat's rows offer Watch live and View, and the live screens have a tab of the agent's to show.
// Studio works for this chat only while its step runs, and the step leaves a screenshot on the
// instance, named by its path as a computer-use step names it.

import { browserFor } from "../routes/browser";
import { screensFor } from "../routes/screens";
import { makePng } from "../files/makers";
import { storeFile } from "../files/routes";
import type { Turn } from "./paths";

export async function playScreens(turn: Turn): Promise<void> {
  const { state, userId } = turn.account();
  const { sessionId, runId } = turn.where;
  await turn.say("Let me look at your screen on Studio.\n\n");
  const step = await turn.startTool("computer_use", { action: "click", node: "Studio", app: "Finder" });
  const screens = screensFor(state);
  screens.acting(userId, "dev_studio", { sessionId, callId: step.callId, title: "Clicking in Finder", running: true });
  await turn.pause(1_500);
  const path = `/screens/${runId}.png`;
  const user = state.users.get(userId);
  if (user) storeFile(state, user, { name: "screen.png", mime: "image/png", bytes: makePng(640, 400, (x, y) => [40 + (x % 60), 90 + (y % 80), 200]), sessionId, direction: "out", path });
  await step.finish({ result: { ok: true, screenshot_path: path } });
  screens.acting(userId, "dev_studio", { sessionId, callId: step.callId, title: "Clicking in Finder", running: false });
  await turn.say("Now a page in my browser.\n\n");
  const browser = browserFor(state);
  browser.tabs.set(userId, [{ id: "tab_docs", title: "Example Domain", url: "https://example.com/", active: true, loading: false, busy: false, openedBy: "agent", handoff: null, lastActivityAt: state.now() }]);
  browser.changed(userId);
  await turn.tool("browser_open", { url: "https://example.com/", tab: "tab_docs" }, { result: { ok: true } });
  await turn.say("Press Watch live or View to see them.\n\n");
}
