// A running team's controls, on its card in the chat: what it has spent against its budget, a new
// budget, and stopping the whole team. Stopping one helper sits in that helper's own chat.

import { useState, type FormEvent } from "react";
import { useTranslations } from "../../core/i18n";
import { isTerminal, type Run } from "../../core/schemas/swarm";
import { Button } from "../../kit";
import { confirmDialog } from "../../kit/confirm";
import { TextInput } from "../../kit/controls";
import { costText } from "../state/meter";
import styles from "./ChatHelpers.module.css";

/** What the chat can do to its runs; each resolves false after reporting a failure. */
export interface RunActions {
  stopAll(runId: string): Promise<boolean>;
  stopMember(runId: string, memberId: string): Promise<boolean>;
  setBudget(runId: string, usd: number): Promise<boolean>;
}

/** A budget as typed ("5", "$12.50"): a positive amount in dollars, else null. */
export function parseBudget(text: string): number | null {
  const m = /^\s*\$?\s*(\d{1,6}(?:\.\d{1,2})?)\s*$/.exec(text);
  const usd = m ? Number(m[1]) : NaN;
  return usd > 0 ? usd : null;
}

/**
 * Budgets being typed, by run: the card is drawn again when its row is (the streamed row becomes
 * the stored one), and an open field with what was typed must survive that.
 */
const budgetDrafts = new Map<string, string>();

export function RunControls({ run, actions }: { run: Run; actions: RunActions }) {
  const t = useTranslations("app.swarm");
  const [editing, setEditingNow] = useState(() => budgetDrafts.has(run.id));
  const [text, setTextNow] = useState(() => budgetDrafts.get(run.id) ?? "");
  const [busy, setBusy] = useState(false);
  const setText = (value: string) => {
    budgetDrafts.set(run.id, value);
    setTextNow(value);
  };
  const setEditing = (on: boolean) => {
    if (!on) budgetDrafts.delete(run.id);
    setEditingNow(on);
  };
  if (isTerminal(run.status)) return null;
  const usd = parseBudget(text);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (usd === null || busy) return;
    setBusy(true);
    // Kept open with what was typed when the service refuses it.
    if (await actions.setBudget(run.id, usd)) setEditing(false);
    setBusy(false);
  };
  const stop = async () => {
    const ok = await confirmDialog({ title: t("stopTeamConfirm"), body: t("stopTeamBody"), confirmLabel: t("stopTeam"), danger: true });
    if (!ok) return;
    setBusy(true);
    await actions.stopAll(run.id);
    setBusy(false);
  };

  return (
    <div className={styles.controls} data-run-controls={run.id}>
      <span className={styles.spent} data-run-spent="">
        {run.budgetUsd !== null ? t("spentOf", { spent: costText(run.spentUsd), budget: costText(run.budgetUsd) }) : t("spent", { spent: costText(run.spentUsd) })}
      </span>
      {editing ? (
        <form className={styles.budgetForm} onSubmit={(e) => void save(e)}>
          <TextInput
            value={text}
            inputMode="decimal"
            autoFocus
            aria-label={t("budgetLabel")}
            aria-invalid={text !== "" && usd === null}
            placeholder={t("budgetPlaceholder")}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), setEditing(false))}
            data-budget-input=""
          />
          <Button size="sm" type="submit" disabled={busy || usd === null}>
            {t("budgetSave")}
          </Button>
        </form>
      ) : (
        <Button
          size="sm"
          variant="quiet"
          onClick={() => {
            setText(run.budgetUsd !== null ? String(run.budgetUsd) : "");
            setEditing(true);
          }}
          data-run-budget=""
        >
          {t("budget")}
        </Button>
      )}
      <Button size="sm" variant="plain" disabled={busy} onClick={() => void stop()} data-stop-team="">
        {t("stopTeam")}
      </Button>
    </div>
  );
}
