// Commands the agent left running in this chat, above the composer: the running ones with Stop
// and the finished ones with how they ended. Read while the chat is open, the instance runs and
// the page is visible: soon again while one runs, rarely otherwise, and shortly after the chat's
// activity.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AmbrelClient } from "../../core/client";
import { isNotFound } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit";
import { READ_AFTER_ACTIVITY_MS, READ_AFTER_STOP_MS, READ_IDLE_MS, READ_RUNNING_MS, chatProcesses, endingOf, type BackgroundProcess } from "./background";
import styles from "./chat.module.css";

const visible = () => typeof document === "undefined" || document.visibilityState === "visible";

export function BackgroundProcesses({ client, chatId, instanceRuns }: { client: AmbrelClient; chatId: string | null; instanceRuns: boolean }) {
  const t = useTranslations("app.chat.background");
  const { onEvent, toast } = useApp();
  const [found, setFound] = useState<{ chatId: string; running: BackgroundProcess[]; finished: BackgroundProcess[] } | null>(null);
  const [stopping, setStopping] = useState<ReadonlySet<string>>(new Set());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = chatId !== null && instanceRuns;

  const read = useCallback(
    function read(afterMs: number) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        if (!chatId || !visible()) return;
        client.backgroundTasks().then(
          (answer) => {
            const mine = chatProcesses(answer, chatId);
            setFound({ chatId, ...mine });
            if (!timer.current) read(mine.running.length > 0 ? READ_RUNNING_MS : READ_IDLE_MS);
          },
          () => {
            if (!timer.current) read(READ_IDLE_MS);
          },
        );
      }, afterMs);
    },
    [client, chatId],
  );

  useEffect(() => {
    if (!live) return;
    read(0);
    const onVisible = () => visible() && read(0);
    document.addEventListener("visibilitychange", onVisible);
    const off = onEvent("session.activity", (body) => {
      if ((body as { sessionId?: unknown } | null)?.sessionId === chatId) read(READ_AFTER_ACTIVITY_MS);
    });
    return () => {
      off();
      document.removeEventListener("visibilitychange", onVisible);
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [live, read, onEvent, chatId]);

  const stop = async (id: string) => {
    setStopping((s) => new Set(s).add(id));
    try {
      await client.stopBackgroundProcess(id);
    } catch (err) {
      if (!isNotFound(err)) toast(t("stopFailed"), "error");
    } finally {
      setStopping((s) => new Set([...s].filter((x) => x !== id)));
      read(READ_AFTER_STOP_MS);
    }
  };

  if (!live || found?.chatId !== chatId || (found.running.length === 0 && found.finished.length === 0)) return null;
  return (
    <section className={styles.background} data-background="">
      {found.running.length > 0 && (
        <>
          <h3 className={styles.backgroundHead}>{t("running", { count: found.running.length })}</h3>
          <ul className={styles.queue}>
            {found.running.map((p) => (
              <li key={p.id} className={styles.backgroundRow} data-background-process={p.id}>
                <code className={styles.backgroundCommand}>{p.command}</code>
                <Button size="sm" onClick={() => void stop(p.id)} disabled={stopping.has(p.id)} data-background-stop="">
                  {t("stop")}
                </Button>
              </li>
            ))}
          </ul>
        </>
      )}
      {found.finished.length > 0 && (
        <>
          <h3 className={styles.backgroundHead}>{t("finished", { count: found.finished.length })}</h3>
          <ul className={styles.queue}>
            {found.finished.map((p) => {
              const ending = endingOf(p);
              return (
                <li key={p.id} className={styles.backgroundRow} data-background-finished={p.id}>
                  <code className={styles.backgroundCommand}>{p.command}</code>
                  <span className={styles.backgroundEnding}>{ending.key === "failed" ? t("failed", { code: ending.code }) : t(ending.key)}</span>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </section>
  );
}
