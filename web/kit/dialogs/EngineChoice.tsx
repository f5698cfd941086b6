// When both coding engines are connected and none is the default yet: which one to use. Closing
// puts the question off for this browser session.

import { useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Modal } from "../Modal";
import { Notice } from "../states";
import styles from "./modals.module.css";

export const ENGINE_LATER_KEY = "ambrel:engine-later";

export type CodingEngine = "claude_code" | "codex";

export interface EngineChoiceProps {
  /** The coding engine status says a choice is needed. */
  needsChoice: boolean;
  client: { updateSettings(patch: { codingDefaultEngine: CodingEngine }): Promise<unknown> };
  refreshEngine: () => void | Promise<void>;
  toast: (text: string, kind?: "info" | "success" | "error") => void;
}

function putOff(): boolean {
  try {
    return sessionStorage.getItem(ENGINE_LATER_KEY) === "1";
  } catch {
    return false;
  }
}

const ENGINES: { id: CodingEngine; name: string; key: "claude" | "codex" }[] = [
  { id: "claude_code", name: "Claude Code", key: "claude" },
  { id: "codex", name: "Codex", key: "codex" },
];

export function EngineChoiceDialog({ needsChoice, client, refreshEngine, toast }: EngineChoiceProps) {
  const t = useTranslations("app.modals.engine");
  const [later, setLater] = useState(putOff);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const close = () => {
    try {
      sessionStorage.setItem(ENGINE_LATER_KEY, "1");
    } catch {
      // Asked again after a reload, nothing worse.
    }
    setLater(true);
  };

  const choose = async (engine: (typeof ENGINES)[number]) => {
    setBusy(true);
    setError("");
    try {
      await client.updateSettings({ codingDefaultEngine: engine.id });
      await refreshEngine();
      toast(t("chosen", { engine: engine.name }), "success");
    } catch (err) {
      setError(errorMessage(err));
    }
    setBusy(false);
  };

  return (
    <Modal open={needsChoice && !later} onClose={close} size="sm" title={t("title")} description={t("lead")}>
      <div className={styles.choices}>
        {ENGINES.map((engine) => (
          <button key={engine.id} type="button" className={styles.choice} disabled={busy} onClick={() => void choose(engine)}>
            <span className={styles.choiceName}>{engine.name}</span>
            <span className={styles.choiceText}>{t(engine.key)}</span>
          </button>
        ))}
      </div>
      {error && <Notice tone="danger">{error}</Notice>}
    </Modal>
  );
}
