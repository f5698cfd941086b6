// A whole chat on paper, at "/app/learn/print/chat/:id": who said what, the agent's answers as
// Markdown with study links written out in bold, and the files each message carried.

import { useEffect, useState } from "react";
import { getAmbrelClient } from "../../core/client";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n";
import { useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Markdown } from "../../content/markdown";
import { buildTranscript, chatTitle, type ChatMessage } from "../../conversation";
import { Button } from "../../kit/Button";
import { LoadingRows } from "../kit/parts";
import { printStudyLinks } from "./logic";
import { PrintView } from "./PrintView";
import styles from "./print.module.css";

/** The chat's rows, and its record when it could be read (with the start time, now when it has none). */
type Loaded = { rows: ChatMessage[]; session: Record<string, unknown> | null; started: number } | { error: string } | null;

const KINDS = ["quiz", "test", "deck", "notes", "plan", "set", "assignment"];

export function ChatPrint({ id }: { id: string }) {
  const t = useTranslations("app.learn.print.chat");
  const tk = useTranslations("app.learn.cards.kinds");
  const locale = useLocale();
  const { user } = useApp();
  const autoPrint = useSearchParams().get("print") === "1";
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const client = await getAmbrelClient();
        const [session, history] = await Promise.all([client.session(id).catch(() => null), client.history(id)]);
        const rows = buildTranscript(history.messages as never, history.runs as never);
        const record = session && typeof session === "object" ? (session as Record<string, unknown>) : null;
        if (live) setLoaded({ rows, session: record, started: typeof record?.started_at === "number" ? record.started_at * 1000 : Date.now() });
      } catch (err) {
        if (live) setLoaded({ error: errorMessage(err) });
      }
    })();
    return () => {
      live = false;
    };
  }, [id, round]);

  const name = typeof user?.name === "string" && user.name.trim() ? user.name.trim() : null;
  const ready = loaded && "rows" in loaded ? loaded : null;
  const title = ready?.session ? chatTitle(ready.session) : t("title");
  const started = ready?.session ? ready.started : null;
  const subtitle = [t("with"), name, started !== null ? new Date(started).toLocaleDateString(locale, { year: "numeric", month: "long", day: "numeric" }) : null].filter(Boolean).join(" · ");
  const kindName = (kind: string) => (KINDS.includes(kind) ? tk(kind) : t("otherKind"));

  return (
    <PrintView title={title} subtitle={subtitle} backHref={"/app?s=" + encodeURIComponent(id)} autoPrint={autoPrint && ready !== null}>
      {loaded === null ? (
        <LoadingRows rows={4} />
      ) : "error" in loaded ? (
        <div role="alert" className={styles.quiet}>
          <p>{loaded.error}</p>
          <Button
            size="sm"
            onClick={() => {
              setLoaded(null);
              setRound((r) => r + 1);
            }}
          >
            {t("retry")}
          </Button>
        </div>
      ) : loaded.rows.length === 0 ? (
        <p className={styles.quiet} data-testid="print-chat-empty">
          {t("empty")}
        </p>
      ) : (
        <div className={styles.messages} data-testid="print-chat">
          {loaded.rows.map((row) => (
            <section key={row.id} className={styles.message} data-role={row.role}>
              <p className={styles.who}>{row.role === "user" ? (name ?? t("you")) : t("quarn")}</p>
              {row.role === "user" ? (
                <>
                  {row.content && <p className={styles.userText}>{row.content}</p>}
                  {row.attachments?.length ? <p className={styles.attached}>{t("attached", { files: row.attachments.map((a) => a.name).join(", ") })}</p> : null}
                </>
              ) : (
                <Markdown text={printStudyLinks(row.content, kindName)} blocks cards={false} />
              )}
            </section>
          ))}
        </div>
      )}
    </PrintView>
  );
}
