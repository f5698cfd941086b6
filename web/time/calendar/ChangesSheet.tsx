// "Changes by Quarn": what the agent and the automations changed lately, newest first as the
// service orders them, each undoable while the service allows it.

import { useCallback, useEffect, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { useTime } from "../hooks";
import { formatter } from "../tasks/days";
import styles from "./views.module.css";

export interface ChangeRow {
  id: string;
  summary: string;
  actor: "agent" | "automation";
  at: string | null;
  sessionId: string | null;
  entity: string;
  canUndo: boolean;
  undone?: boolean;
}

/** The service's changes that the agent or an automation made, as rows. */
export function changeRows(list: unknown): ChangeRow[] {
  if (!Array.isArray(list)) return [];
  const out: ChangeRow[] = [];
  for (const c of list) {
    if (!c || typeof c !== "object") continue;
    const r = c as Record<string, unknown>;
    if ((r.actor !== "agent" && r.actor !== "automation") || typeof r.id !== "string") continue;
    out.push({
      id: r.id,
      summary: typeof r.summary === "string" ? r.summary : "",
      actor: r.actor,
      at: typeof r.at === "string" ? r.at : null,
      sessionId: typeof r.sessionId === "string" && r.sessionId ? r.sessionId : null,
      entity: typeof r.entity === "string" ? r.entity : "event",
      canUndo: r.canUndo === true,
    });
  }
  return out;
}

export function ChangesSheet({ open, close }: { open: boolean; close: () => void }) {
  const t = useTranslations("app.time.calendar");
  const common = useTranslations("app.time.common");
  const locale = useLocale();
  const { client, toast } = useApp();
  const { store } = useTime();
  const router = useRouter();
  const [rows, setRows] = useState<ChangeRow[] | null>(null);

  const load = useCallback(() => {
    client.time.changes().then(
      (list) => setRows(changeRows(list)),
      (err) => {
        setRows([]);
        toast(errorMessage(err) || t("changes.failed"), "error");
      },
    );
  }, [client, toast, t]);
  useEffect(() => {
    if (open) load();
  }, [open, load]);
  // The next opening starts from "loading", not from this list.
  const shut = () => {
    setRows(null);
    close();
  };

  const undo = async (row: ChangeRow) => {
    try {
      await client.time.undo(row.id);
      setRows((list) => list?.map((r) => (r.id === row.id ? { ...r, undone: true } : r)) ?? null);
      if (row.entity === "todo" || row.entity === "list") void store.loadTodos(true).catch(() => {});
      else if (row.entity === "automation") void store.loadAutomations().catch(() => {});
      else void store.refreshView().catch(() => {});
      toast(`${common("undone")}: ${row.summary}`, "success");
    } catch (err) {
      toast(errorMessage(err) || t("changes.failed"), "error");
      load();
    }
  };
  const time = formatter(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });

  return (
    <Modal open={open} onClose={shut} title={t("changes.title")} size="md">
      <div data-changes={rows === null ? "loading" : rows.length}>
        {rows !== null && rows.length === 0 && <p className={styles.note}>{t("changes.empty")}</p>}
        <ul className={styles.changes}>
          {rows?.map((r) => (
            <li key={r.id} className={styles.change} data-change={r.id}>
              <div className={styles.changeText}>
                <span className={styles.changeSummary}>{r.summary}</span>
                <span className={styles.note}>
                  {r.actor === "agent" ? t("changes.byQuarn") : t("changes.byAutomation")}
                  {r.at && Number.isFinite(Date.parse(r.at)) ? ` · ${time.format(Date.parse(r.at))}` : ""}
                </span>
              </div>
              {r.sessionId && (
                <Button
                  size="sm"
                  variant="plain"
                  onClick={() => {
                    shut();
                    router.push(`/app?s=${encodeURIComponent(r.sessionId!)}`);
                  }}
                >
                  {t("changes.openChat")}
                </Button>
              )}
              {r.canUndo && !r.undone && (
                <Button size="sm" variant="plain" onClick={() => void undo(r)} data-undo-change>
                  {common("undo")}
                </Button>
              )}
            </li>
          ))}
        </ul>
      </div>
    </Modal>
  );
}
