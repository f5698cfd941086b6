// The open chat's helpers: one run store per chat view, fed by the chat stream and the account's
// live events, read again when the chat opens and when a turn ends; the helpers' questions
// answered in the chat; and the list of working helpers below the composer, whose entries put
// the composer in helper-target mode.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import type { AmbrelClient } from "../../core/client";
import { answered } from "../../core/client/methods/shared";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { isTerminal } from "../../core/schemas/swarm";
import { Button, cx } from "../../kit";
import { TextInput } from "../../kit/controls";
import { useOpenAsks, useSwarmLive, type ChatHelpers } from "../../conversation";
import { markAskSeen } from "../approval/helper/helper";
import { SwarmStore } from "../state/store";
import { steerHelper } from "../state/member";
import { helperQuestions, workingHelpers, type HelperEntry, type QuestionEntry } from "./helpers";
import styles from "./ChatHelpers.module.css";

/** After a turn ends the runs are read again at these times, as the instance settles them. */
export const END_REFRESH_MS = [0, 3_000, 10_000] as const;

type Toast = (text: string, kind?: "error" | "info" | "success") => void;

export function useChatHelpers(client: AmbrelClient, chatId: string | null, focusComposer: () => void): ChatHelpers {
  const app = useApp();
  const toast: Toast = useCallback((text, kind = "info") => void app.toast(text, kind), [app]);
  const [store] = useState(
    () =>
      new SwarmStore({
        swarm: client.swarm,
        visible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
      }),
  );
  useEffect(() => () => store.dispose(), [store]);
  const state = useSyncExternalStore(store.subscribe, store.getState);

  // The chat opened: its runs are read (a new chat's first events may have named it already).
  useEffect(() => {
    if (chatId) void store.open(chatId);
  }, [store, chatId]);

  const status = app.instance?.status ?? "running";
  useEffect(() => store.setInstance(status), [store, status]);

  useEffect(() => {
    const offs = [client.events.onSocket("open", () => store.setSocket(true)), client.events.onSocket("closed", ({ final }) => store.setSocket(false, final))];
    return () => offs.forEach((off) => off());
  }, [client, store]);

  const chatRef = useRef(chatId);
  useEffect(() => {
    chatRef.current = chatId;
  }, [chatId]);
  useSwarmLive(client, {
    event: (chat, type, event) => store.apply(chat, type, event, Date.now(), "account"),
    ask: (chat, ask) => {
      if (chat === chatRef.current) store.applyAsk(ask);
    },
    askDone: (chat, done) => {
      if (chat === chatRef.current) store.applyAskDone(done);
    },
    reopened: () => store.refresh("asks"),
  });

  // Questions already open when the chat opened, or read again after missed events.
  const asks = useOpenAsks(client);
  const open = chatId ? asks.get(chatId) : undefined;
  useEffect(() => {
    for (const ask of open ?? []) store.applyAsk(ask);
  }, [store, open]);

  const endTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => endTimers.current.forEach(clearTimeout), []);
  const runEnded = useCallback(() => {
    endTimers.current.forEach(clearTimeout);
    endTimers.current = END_REFRESH_MS.map((ms) => setTimeout(() => store.refresh("end"), ms));
  }, [store]);
  const event = useCallback((chat: string, kind: string, payload: unknown) => store.apply(chat, kind, payload, Date.now(), "stream"), [store]);

  // Helper-target mode: the helper the composer writes to, dropped when the chat changes.
  const [picked, setTarget] = useState<{ chat: string | null; runId: string; memberId: string } | null>(null);
  const target = picked && picked.chat === chatId ? picked : null;
  const t = useTranslations("app.swarm");
  const helpers = useMemo(() => workingHelpers(state), [state]);
  const targetMember = target ? state.runs[target.runId]?.members[target.memberId] : undefined;
  const targetEntry = target ? helpers.find((h) => h.runId === target.runId && h.memberId === target.memberId) : undefined;

  const steer = useCallback(
    async (runId: string, memberId: string, text: string) => {
      const stopped = store.getState().runs[runId]?.members[memberId]?.status === "stopped";
      store.local(runId, { from_id: "user", to_id: memberId, kind: "steer", body: text });
      try {
        const r = await steerHelper(() => client.swarm.steer(runId, memberId, text), stopped);
        toast(t(r.finished ? (stopped ? "wasStopped" : "alreadyFinished") : r.delivered ? "delivered" : "nextStep"), r.ok ? "success" : "info");
        store.reload(runId);
      } catch (err) {
        toast(t("steerFailed", { error: err instanceof Error ? err.message : String(err) }), "error");
      }
    },
    [client, store, toast, t],
  );

  const listRef = useRef<HTMLUListElement>(null);
  const focusList = useCallback(() => {
    const first = listRef.current?.querySelector<HTMLButtonElement>("button");
    first?.focus();
    return !!first;
  }, []);

  const composerTarget = useMemo(
    () =>
      target && targetMember
        ? {
            name: targetEntry?.name ?? targetMember.id,
            finished: isTerminal(targetMember.status),
            steer: (text: string) => void steer(target.runId, target.memberId, text),
            leave: () => {
              setTarget(null);
              focusComposer();
            },
          }
        : null,
    [target, targetMember, targetEntry, steer, focusComposer],
  );

  const questions = helperQuestions(state);
  return {
    event,
    runEnded,
    questions: questions.length > 0 ? <HelperQuestions client={client} store={store} questions={questions} toast={toast} /> : null,
    list:
      helpers.length > 0 ? (
        <HelperList
          listRef={listRef}
          helpers={helpers}
          target={target}
          onPick={(h) => {
            setTarget({ chat: chatId, runId: h.runId, memberId: h.memberId });
            focusComposer();
          }}
          onLeave={focusComposer}
        />
      ) : null,
    target: composerTarget,
    focusList: helpers.length > 0 ? focusList : undefined,
  };
}

// --- the helper list below the composer --------------------------------------------------------

const keyOf = (h: { runId: string; memberId: string }) => `${h.runId}:${h.memberId}`;

function HelperList({
  listRef,
  helpers,
  target,
  onPick,
  onLeave,
}: {
  listRef: React.RefObject<HTMLUListElement | null>;
  helpers: HelperEntry[];
  target: { runId: string; memberId: string } | null;
  onPick(h: HelperEntry): void;
  onLeave(): void;
}) {
  const t = useTranslations("app.swarm");
  const onKeyDown = (e: KeyboardEvent<HTMLUListElement>) => {
    const buttons = [...(listRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
    const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (i < 0) return;
    const to = e.key === "ArrowDown" ? i + 1 : e.key === "ArrowUp" ? i - 1 : e.key === "Home" ? 0 : e.key === "End" ? buttons.length - 1 : null;
    if (e.key === "Escape" || to === -1) {
      e.preventDefault();
      onLeave();
    } else if (to !== null) {
      e.preventDefault();
      buttons[Math.min(to, buttons.length - 1)]?.focus();
    }
  };
  const working = helpers.filter((h) => !isTerminal(h.member.status)).length;
  return (
    <nav className={styles.list} aria-label={t("listLabel")} data-helper-list="">
      <p className={styles.listTitle}>{t("working", { count: helpers.length, working })}</p>
      <ul ref={listRef} onKeyDown={onKeyDown}>
        {helpers.map((h) => {
          const picked = target !== null && keyOf(target) === keyOf(h);
          const status = h.needs > 0 ? "needsYou" : h.member.status;
          return (
            <li key={keyOf(h)}>
              <button type="button" className={cx(styles.helper, picked && styles.picked)} aria-pressed={picked} data-helper={keyOf(h)} data-status={status} onClick={() => onPick(h)}>
                <span className={cx(styles.dot, styles[`dot_${h.needs > 0 ? "needs" : isTerminal(h.member.status) ? "over" : "working"}`])} aria-hidden="true" />
                <span className={styles.name}>{h.name}</span>
                <span className={styles.state}>{h.needs > 0 ? t("needsYou") : h.step && !isTerminal(h.member.status) ? h.step : t(`status.${h.member.status}`)}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

// --- the helpers' questions, answered in the chat ----------------------------------------------

function HelperQuestions({ client, store, questions, toast }: { client: AmbrelClient; store: SwarmStore; questions: QuestionEntry[]; toast: Toast }) {
  return (
    <div className={styles.questions}>
      {questions.map((q) => (
        <QuestionCard key={`${q.runId}:${q.message.id}`} client={client} store={store} q={q} toast={toast} />
      ))}
    </div>
  );
}

function QuestionCard({ client, store, q, toast }: { client: AmbrelClient; store: SwarmStore; q: QuestionEntry; toast: Toast }) {
  const t = useTranslations("app.swarm");
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const recommended = typeof q.message.meta.recommended === "string" ? q.message.meta.recommended : null;

  const send = async (answer: string) => {
    const body = answer.trim();
    if (!body || sending) return;
    setSending(true);
    const requestId = `${q.runId}:${q.message.id}`;
    markAskSeen(requestId);
    try {
      await client.swarm.answer(q.runId, String(q.message.id), body);
      store.local(q.runId, { from_id: "user", to_id: q.message.from_id, kind: "answer", body, reply_to: q.message.id });
      setText("");
    } catch (err) {
      markAskSeen(requestId, false);
      // Answered elsewhere meanwhile: the run read again shows that answer.
      if (!answered(err, 409)) toast(t("answerFailed", { error: err instanceof Error ? err.message : String(err) }), "error");
    } finally {
      setSending(false);
      store.reload(q.runId);
    }
  };

  return (
    <section className={styles.question} aria-label={t("asks", { name: q.asker })} data-helper-question={q.message.id} data-answered={q.answer ? "" : undefined}>
      <p className={styles.asker}>{t("asks", { name: q.asker })}</p>
      <p className={styles.body}>{q.message.body}</p>
      {q.answer ? (
        <p className={styles.answered} data-answer="">
          {q.answer.afterS !== null ? t("answeredByTimer", { seconds: q.answer.afterS, text: q.answer.text }) : t("youAnswered", { text: q.answer.text })}
        </p>
      ) : (
        <>
          {q.message.options.length > 0 && (
            <div className={styles.options}>
              {q.message.options.map((o) => (
                <Button key={o} size="sm" variant={o === recommended ? "primary" : "plain"} disabled={sending} data-option={o} onClick={() => void send(o)}>
                  {o}
                  {o === recommended && <span className={styles.recommended}>{t("recommended")}</span>}
                </Button>
              ))}
            </div>
          )}
          <form
            className={styles.free}
            onSubmit={(e) => {
              e.preventDefault();
              void send(text);
            }}
          >
            <TextInput value={text} placeholder={t("typeAnswer")} aria-label={t("typeAnswer")} disabled={sending} onChange={(e) => setText(e.target.value)} />
            <Button size="sm" type="submit" disabled={sending || text.trim() === ""}>
              {t("send")}
            </Button>
          </form>
        </>
      )}
    </section>
  );
}
