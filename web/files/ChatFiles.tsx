// The files of one chat, for the chat's side panel: what the user sent and what the agent made,
// newest first, filtered by who made them, in a grid or a list. Each card opens, downloads or
// shares the file as everywhere else.

import { useEffect, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { AmbrelApiError } from "../core/client/errors";
import { Segmented } from "../kit/controls";
import { LoadingSpinner } from "../kit/states";
import { FileCard } from "./FileCard";
import { parseFileRecord, type FileRecord } from "./model";
import styles from "./files.module.css";

export const CHAT_FILES_LIMIT = 200;
/** How long after a file event the list is read again (a burst of files reads once). */
export const CHAT_FILES_REFRESH_MS = 500;
const FILE_EVENTS = ["file.created", "file.deleted", "file.restored"] as const;
type Who = "all" | "in" | "out";
type Layout = "grid" | "list";
type Load = { sessionId: string | null } & ({ state: "loading" } | { state: "ready"; files: FileRecord[] } | { state: "unavailable" } | { state: "failed" });

/** An instance without the files service answers 404, 405 or 501. */
const unavailable = (err: unknown) => err instanceof AmbrelApiError && [404, 405, 501].includes(err.status);

export function ChatFiles({ sessionId }: { sessionId: string | null }) {
  const t = useTranslations("app.files.chat");
  const { client, onEvent } = useApp();
  const [loaded, setLoad] = useState<Load>({ sessionId: null, state: "loading" });
  const load: Load = loaded.sessionId === sessionId ? loaded : { sessionId, state: "loading" };
  const [who, setWho] = useState<Who>("all");
  const [layout, setLayout] = useState<Layout>("grid");

  // Read when the chat opens and again after the account's file events, which the agent's new
  // files send too; a later read keeps the list shown until it lands, and only the newest counts.
  useEffect(() => {
    if (!sessionId) return;
    let live = true;
    let seq = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const read = () => {
      const mine = ++seq;
      client.listFiles({ sessionId, limit: CHAT_FILES_LIMIT }).then(
        (raw) => {
          if (!live || mine !== seq) return;
          const files = raw.map(parseFileRecord).filter((f): f is FileRecord => f !== null);
          setLoad({ sessionId, state: "ready", files: files.sort((a, b) => (b.at || 0) - (a.at || 0)) });
        },
        (err: unknown) => {
          if (!live || mine !== seq) return;
          // A failed re-read keeps the files already shown.
          setLoad((was) => (was.sessionId === sessionId && was.state === "ready" ? was : { sessionId, state: unavailable(err) ? "unavailable" : "failed" }));
        },
      );
    };
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(read, CHAT_FILES_REFRESH_MS);
    };
    read();
    const offs = FILE_EVENTS.map((kind) => onEvent(kind, later));
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      offs.forEach((off) => off());
    };
  }, [client, onEvent, sessionId]);

  if (!sessionId) return <p className={styles.chatNote}>{t("noChat")}</p>;
  if (load.state === "loading") return <LoadingSpinner />;
  if (load.state === "unavailable") return <p className={styles.chatNote} data-chat-files="unavailable">{t("unavailable")}</p>;
  if (load.state === "failed") return <p className={styles.chatNote} role="alert" data-chat-files="failed">{t("failed")}</p>;
  const count = (w: Who) => load.files.filter((f) => w === "all" || f.direction === w).length;
  const shown = load.files.filter((f) => who === "all" || f.direction === who);
  return (
    <div className={styles.chatFiles} data-chat-files="ready">
      <div className={styles.chatBar}>
        <Segmented<Who>
          label={t("show")}
          value={who}
          onChange={setWho}
          options={(["all", "in", "out"] as const).map((w) => ({ value: w, label: t(`who.${w}`, { count: count(w) }) }))}
        />
        <Segmented<Layout> label={t("layout")} value={layout} onChange={setLayout} options={[{ value: "grid", label: t("grid") }, { value: "list", label: t("list") }]} />
      </div>
      {shown.length === 0 ? (
        <p className={styles.chatNote}>{t("none")}</p>
      ) : (
        <ul className={layout === "grid" ? styles.chatGrid : styles.chatList}>
          {shown.map((f) => (
            <li key={f.id}>
              <FileCard file={f} compact={layout === "list"} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
