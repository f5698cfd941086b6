// Test page for the mascot (mascot.e2e.mjs): every pose, every state, the size rule for the
// shadow, the project notification chip, and the in-page attention hooks, in the theme of ?theme=.
import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./mascot-page.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LocaleProvider } from "../core/i18n/provider";
import notifyScope from "../locales/en/app/notifyScope.json";
import { Mascot, MASCOT_POSES, type MascotState } from "../kit/mascot/Mascot";
import { ProjectNotifyChip, installAttention, pageAttention } from "../conversation/notify";

const STATES: MascotState[] = ["idle", "wave", "thinking", "working", "done", "error", "sleep"];
document.documentElement.dataset.theme = new URLSearchParams(location.search).get("theme") === "dark" ? "dark" : "light";

const prefs = { chats: {}, projects: { p1: false }, projectChats: {} };
const client = { notifyPrefs: async () => prefs, setNotifyPref: async () => ({}) };

// Hooks for the test: turn the tab's attention on for a chat.
Object.assign(window, {
  quarnAttention: { install: () => installAttention(), mark: (id: string, kind: "input" | "done") => pageAttention.mark(id, kind) },
});

function Page() {
  return (
    <main>
      <h2>Poses</h2>
      <div className="grid" data-testid="poses">
        {MASCOT_POSES.map((pose) => (
          <div className="cell" key={pose}>
            <Mascot pose={pose} size={96} />
            {pose}
          </div>
        ))}
      </div>
      <h2>States</h2>
      <div className="grid" data-testid="states">
        {STATES.map((state) => (
          <div className="cell" key={state}>
            <Mascot state={state} alt={state} />
            {state}
          </div>
        ))}
      </div>
      <h2>Sizes</h2>
      <div className="row" data-testid="sizes">
        <Mascot size={32} />
        <Mascot size={63} />
        <Mascot size={64} />
        <Mascot size={120} enter />
        <Mascot size={120} shadow={false} />
      </div>
      <h2>Project</h2>
      <div className="chip">
        <ProjectNotifyChip projectId="p1" client={client} />
      </div>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LocaleProvider locale="en" messages={{ app: { notifyScope } }}>
      <Page />
    </LocaleProvider>
  </StrictMode>,
);
