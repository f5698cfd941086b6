// Asking the organisation's knowledge ("/app/work/ask"): one question at a time, each answer with
// its numbered sources, a warning when the answer is unsure, documents that would help but the
// user cannot open (with a way to ask for access), a note when the question was recorded as a
// gap, and saving a good answer as verified. The query "q" asks once on arrival.

import { useEffect, useId, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { errorMessage } from "../../core/client/errors";
import { getHost } from "../../core/host/current";
import { isPlainObject } from "../../core/guards";
import { inertLink } from "../../kit/safe-url";
import { TextArea, TextInput } from "../../kit/controls";
import { AppIcon } from "../../kit/icons/app";
import { Notice, Spinner } from "../../kit/states";
import { useWork } from "../context";
import { WorkBadge, WorkButton, WorkDialog, WorkField, WorkPage, WorkPageHeader, WorkSegmented } from "../kit";
import { CLASSIFICATIONS } from "../labels";
import { classificationTone, readAnswer, str, type Answer, type Citation, type RestrictedHint, type Space } from "./data";
import { AnswerText } from "./reader";
import { SpacePicker } from "./SpacePicker";
import styles from "./ask.module.css";

interface Turn {
  id: number;
  question: string;
  status: "loading" | "done" | "error";
  answer?: Answer;
  error?: string;
  saved?: boolean;
}

const BOX_MAX_PX = 160;

export default function AskPage() {
  const t = useTranslations("app.work.ask");
  const { client, cur } = useWork();
  const query = useSearchParams();
  const [turns, setTurns] = useState<Turn[]>([]);
  const [text, setText] = useState("");
  const asking = useRef(false);
  const nextId = useRef(1);
  const box = useRef<HTMLTextAreaElement>(null);
  const end = useRef<HTMLDivElement>(null);

  const run = (id: number, question: string) => {
    asking.current = true;
    client.work.answer(question).then(
      (a) => setTurns((list) => list.map((x) => (x.id === id ? { ...x, status: "done", answer: readAnswer(a) } : x))),
      (err: unknown) => setTurns((list) => list.map((x) => (x.id === id ? { ...x, status: "error", error: errorMessage(err) } : x))),
    ).finally(() => {
      asking.current = false;
    });
  };

  /** Asks unless a question is still being answered; answers whether it did. */
  const ask = (question: string): boolean => {
    const q = question.trim();
    if (!q || asking.current) return false;
    const id = nextId.current++;
    setTurns((list) => [...list, { id, question: q, status: "loading" }]);
    run(id, q);
    return true;
  };
  const retry = (turn: Turn) => {
    if (asking.current) return;
    setTurns((list) => list.map((x) => (x.id === turn.id ? { id: x.id, question: x.question, status: "loading" } : x)));
    run(turn.id, turn.question);
  };

  // The question from the address is asked once, on arrival.
  const fromQuery = query.get("q");
  const askedQuery = useRef(false);
  useEffect(() => {
    if (askedQuery.current || !fromQuery?.trim()) return;
    askedQuery.current = true;
    ask(fromQuery);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, on arrival
  }, [fromQuery]);

  const grow = () => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, BOX_MAX_PX)}px`;
  };
  useEffect(grow, [text]);
  useEffect(() => {
    // Braced: newer engines answer a promise here, which an effect must not return.
    end.current?.scrollIntoView?.({ block: "nearest" });
  }, [turns.length]);

  const send = () => {
    if (ask(text)) setText("");
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };
  const loading = turns.some((x) => x.status === "loading");
  const suggestions = t.has("suggestions") && Array.isArray(t.raw("suggestions")) ? (t.raw("suggestions") as string[]) : [];

  return (
    <WorkPage>
      <div data-page="work-ask" className={styles.page}>
        <WorkPageHeader title={t("title")} lede={t("lede", { org: cur.org.name })} />
        {turns.length === 0 && suggestions.length > 0 && (
          <ul className={styles.suggestions}>
            {suggestions.map((s) => (
              <li key={s}>
                <button type="button" className={styles.suggestion} onClick={() => ask(s)}>
                  {s}
                </button>
              </li>
            ))}
          </ul>
        )}
        <ol className={styles.turns} aria-live="polite">
          {turns.map((turn) => (
            <TurnView key={turn.id} turn={turn} onRetry={() => retry(turn)} onSaved={() => setTurns((list) => list.map((x) => (x.id === turn.id ? { ...x, saved: true } : x)))} />
          ))}
        </ol>
        <div ref={end} />
        <form
          className={styles.composer}
          onSubmit={(e) => {
            e.preventDefault();
            send();
          }}
        >
          <label htmlFor="work-ask-input" className="visually-hidden">
            {t("inputLabel")}
          </label>
          <TextArea id="work-ask-input" ref={box} rows={1} value={text} placeholder={t("placeholder", { org: cur.org.name })} onChange={(e) => setText(e.target.value)} onKeyDown={onKey} className={styles.box} />
          <WorkButton kind="primary" type="submit" icon="search" busy={loading} disabled={!text.trim()}>
            {t("askButton")}
          </WorkButton>
        </form>
        <p className={styles.footnote}>{t("footnote")}</p>
      </div>
    </WorkPage>
  );
}

/** Where a cited document opens: its own address made inert, else its place among the spaces. */
function documentHref(c: Pick<Citation, "url" | "documentId">): string {
  return inertLink(c.url) ?? "/app/work/spaces?doc=" + encodeURIComponent(c.documentId);
}

function DocumentLink({ citation, className, children }: { citation: Citation; className?: string; children: ReactNode }) {
  const router = useRouter();
  const href = documentHref(citation);
  const open = (e: MouseEvent) => {
    e.preventDefault();
    if (href.startsWith("/")) router.push(href);
    else void getHost().openExternal(href);
  };
  return (
    <a href={href} className={className} onClick={open} rel="noopener noreferrer">
      {children}
    </a>
  );
}

function TurnView({ turn, onRetry, onSaved }: { turn: Turn; onRetry: () => void; onSaved: () => void }) {
  const t = useTranslations("app.work.ask");
  const { can } = useWork();
  const [saving, setSaving] = useState(false);
  const a = turn.answer;
  const byN = new Map((a?.citations ?? []).map((c) => [c.n, c]));
  return (
    <li className={styles.turn} data-turn={turn.status}>
      <p className={styles.question}>{turn.question}</p>
      {turn.status === "loading" && (
        <p className={styles.muted} role="status">
          <Spinner size={14} /> {t("searching")}
        </p>
      )}
      {turn.status === "error" && (
        <Notice tone="danger" action={<WorkButton size="sm" icon="retry" onClick={onRetry}>{t("retry")}</WorkButton>}>
          {turn.error}
        </Notice>
      )}
      {a && turn.status === "done" && (
        <div className={styles.answer} data-answer="">
          {a.verifiedAnswerId && (
            <WorkBadge tone="success" icon="check-circle">
              {t("verified")}
            </WorkBadge>
          )}
          <AnswerText
            md={a.md}
            cited={new Set(byN.keys())}
            className={styles.answerText}
            cite={(n) => (
              <DocumentLink citation={byN.get(n)!} className={styles.cite}>
                <sup data-cite={n}>[{n}]</sup>
              </DocumentLink>
            )}
          />
          {a.confidence < 0.5 && a.citations.length > 0 && (
            <Notice tone="warning">
              <span data-unsure="">{t("notSure")}</span>
            </Notice>
          )}
          {a.citations.length > 0 && (
            <section aria-label={t("sources")}>
              <h3 className={styles.subhead}>{t("sources")}</h3>
              <ol className={styles.sources}>
                {a.citations.map((c) => (
                  <li key={c.n} className={styles.source} data-source-n={c.n}>
                    <span className={styles.n}>{c.n}</span>
                    <span className={styles.sourceMain}>
                      <DocumentLink citation={c} className={styles.sourceTitle}>
                        {c.title || t("sourceN", { n: c.n })}
                      </DocumentLink>
                      {c.spaceName && <span className={styles.muted}>{c.spaceName}</span>}
                    </span>
                    {(c.classification === "confidential" || c.classification === "restricted") && <WorkBadge tone={classificationTone(c.classification)}>{CLASSIFICATIONS[c.classification]}</WorkBadge>}
                  </li>
                ))}
              </ol>
            </section>
          )}
          {a.hints.length > 0 && (
            <section className={styles.hints} aria-label={t("restricted.relevant")}>
              <h3 className={styles.subhead}>
                <AppIcon name="lock" size={14} /> {t("restricted.relevant")}
              </h3>
              <ul className={styles.sources}>
                {a.hints.map((h) => (
                  <HintRow key={h.documentId} hint={h} />
                ))}
              </ul>
            </section>
          )}
          {a.gapId && <p className={styles.muted} data-gap-note="">{t("gapNote")}</p>}
          {can("chat.personal") && (
            <div className={styles.actions}>
              <WorkButton size="sm" icon="check-circle" disabled={!!a.verifiedAnswerId || turn.saved} onClick={() => setSaving(true)}>
                {a.verifiedAnswerId ? t("alreadyVerified") : t("saveAsVerified")}
              </WorkButton>
            </div>
          )}
          <SaveDialog open={saving} onClose={() => setSaving(false)} question={turn.question} answer={a} onSaved={onSaved} />
        </div>
      )}
    </li>
  );
}

function HintRow({ hint }: { hint: RestrictedHint }) {
  const t = useTranslations("app.work.ask.restricted");
  const { client, toast } = useWork();
  const ids = useId();
  const [asking, setAsking] = useState(false);
  const [reason, setReason] = useState("");
  const [state, setState] = useState<"idle" | "busy" | "sent">("idle");
  const owner = hint.ownerName || t("itsOwner");
  const send = async () => {
    setState("busy");
    try {
      await client.work.requestAccess(hint.documentId, reason.trim());
      setState("sent");
    } catch (err) {
      // The reason stays for another try.
      setState("idle");
      toast(errorMessage(err), "error");
    }
  };
  return (
    <li className={styles.hint} data-hint={hint.title}>
      <span className={styles.sourceMain}>
        <span className={styles.sourceTitleText}>{hint.title}</span>
        <span className={styles.muted}>{t("cantOpen", { owner })}</span>
      </span>
      {state === "sent" ? (
        <WorkBadge tone="success" icon="check">
          {t("sent", { owner })}
        </WorkBadge>
      ) : asking ? (
        <form
          className={styles.reason}
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <label htmlFor={`${ids}-why`} className="visually-hidden">
            {t("why")}
          </label>
          <TextInput id={`${ids}-why`} value={reason} maxLength={500} placeholder={t("reasonPlaceholder")} onChange={(e) => setReason(e.target.value)} autoFocus />
          <WorkButton size="sm" kind="primary" type="submit" busy={state === "busy"}>
            {t("send")}
          </WorkButton>
        </form>
      ) : (
        <WorkButton size="sm" icon="key" onClick={() => setAsking(true)}>
          {t("requestAccess")}
        </WorkButton>
      )}
    </li>
  );
}

const REVIEW_DAYS = ["30", "90", "180", "365"] as const;
type ReviewDays = (typeof REVIEW_DAYS)[number];
const REVIEW_LABEL: Readonly<Record<ReviewDays, string>> = { "30": "months1", "90": "months3", "180": "months6", "365": "year1" };

function SaveDialog({ open, onClose, question: asked, answer, onSaved }: { open: boolean; onClose: () => void; question: string; answer: Answer; onSaved: () => void }) {
  const t = useTranslations("app.work.ask.save");
  const { client, can, toast } = useWork();
  const ids = useId();
  const [question, setQuestion] = useState(asked);
  const [spaceId, setSpaceId] = useState("");
  const [space, setSpace] = useState<Space | null>(null);
  const [days, setDays] = useState<ReviewDays>("90");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const canVerify = can("org.manage") || space?.role === "owner" || space?.role === "editor";
  const pick = (id: string, s: Space | null) => {
    setSpaceId(id);
    setSpace(s);
  };
  const save = async () => {
    if (!question.trim()) return setError(t("questionRequired"));
    if (!spaceId) return setError(t("pickSpace"));
    setBusy(true);
    setError(null);
    try {
      const saved = await client.work.saveAnswer({ question: question.trim(), answer_md: answer.md, citations: answer.citations.map((c) => ({ n: c.n, documentId: c.documentId, chunkId: c.chunkId })), spaceId });
      const rec = isPlainObject(saved) && isPlainObject(saved.answer) ? saved.answer : isPlainObject(saved) ? saved : {};
      if (canVerify) {
        await client.work.verifyAnswer(str(rec.id), { reviewAt: new Date(Date.now() + Number(days) * 86_400_000).toISOString() });
        toast(t("toastVerified", { space: space?.name ?? "" }), "success");
      } else toast(t("toastReview"), "success");
      onSaved();
      onClose();
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <WorkDialog
      open={open}
      onClose={onClose}
      title={t("title")}
      sub={t("description")}
      footer={
        <WorkButton kind="primary" type="submit" form={`${ids}-form`} busy={busy}>
          {canVerify ? t("saveAndVerify") : t("saveForReview")}
        </WorkButton>
      }
    >
      <form
        id={`${ids}-form`}
        className={styles.form}
        data-save-answer=""
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <WorkField label={t("question")} htmlFor={`${ids}-q`}>
          <TextInput id={`${ids}-q`} value={question} maxLength={2000} onChange={(e) => setQuestion(e.target.value)} />
        </WorkField>
        <WorkField label={t("space")} htmlFor={`${ids}-space`} help={t("spaceHelp")}>
          <SpacePicker id={`${ids}-space`} value={spaceId} onChange={pick} preferred={answer.citations[0]?.spaceId} filter={(s) => s.role !== null && s.kind !== "personal"} />
        </WorkField>
        {canVerify ? (
          <div className={styles.field}>
            <span className={styles.fieldLabel}>{t("reviewIn")}</span>
            <WorkSegmented label={t("reviewIn")} value={days} onChange={setDays} options={REVIEW_DAYS.map((d) => ({ value: d, label: t(REVIEW_LABEL[d]) }))} />
            <span className={styles.muted}>{t("verifiedIn", { space: space?.name ?? "" })}</span>
          </div>
        ) : (
          <p className={styles.muted}>{t("sentToOwner")}</p>
        )}
        <p className={styles.muted}>{t("sourcesAttached", { count: answer.citations.length })}</p>
        {error && (
          <p className={styles.error} role="alert">
            {error}
          </p>
        )}
      </form>
    </WorkDialog>
  );
}

