// A study set over the chat: its header and "Turn into…" menu, tabs of what the agent made from
// it, chats in three modes, and the sources panel where files, links and topics are added
// (uploaded first through the platform client) and removed.

import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { getAmbrelClient } from "../../core/client";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { ToolGlyph, type LearnGlyphName } from "../../kit/icons";
import { Modal } from "../../kit/Modal";
import { safeUrl } from "../../kit/safe-url";
import type { EduApi, StudySet } from "../edu-api";
import { buttonClass, ItemCard, LearnPage, LearnTabs } from "../kit/page";
import { LearnEmpty, LearnProgress, LoadState } from "../kit/parts";
import { daysUntil, useExamCountdown, useRelativeDay } from "../kit/time";
import { ChatLink } from "../study/chat-link";
import { MenuButton } from "../study/MenuButton";
import { isYouTubeVideo, linkTitle, setIcon, sourceLink } from "../study/sources";
import { studyChatPath, studyPath } from "../study/targets";
import type { ToolKey } from "../study/tools";
import { useEduApi, useEduData } from "../use-edu";
import { CaptureSheet } from "../capture/CaptureSheet";
import type { CaptureItem } from "../edu-api";
import styles from "./SetPage.module.css";

export const SET_TABS = ["notes", "cards", "quizzes", "tests", "plan", "chat"] as const;
export type SetTab = (typeof SET_TABS)[number];

/** The tab a target's sub names; anything else opens on notes. */
export const setTabOf = (sub: string | undefined): SetTab => ((SET_TABS as readonly string[]).includes(sub ?? "") ? (sub as SetTab) : "notes");

const TURN_INTO: { key: string; tool: ToolKey }[] = [
  { key: "notes", tool: "notes" },
  { key: "cards", tool: "cards" },
  { key: "quiz", tool: "quiz" },
  { key: "test", tool: "test" },
  { key: "plan", tool: "plan" },
];

const TAB_TOOL: Record<SetTab, ToolKey> = { notes: "notes", cards: "cards", quizzes: "quiz", tests: "test", plan: "plan", chat: "tutor" };

export function SetPage({ id, sub, setTitle }: { id: string; sub?: string; setTitle: (t: string | null) => void }) {
  const api = useEduApi();
  const loaded = useEduData(api ? "set:" + id : null, () => api!.set(id));
  const set = loaded.data;
  const title = set?.title ?? null;
  useEffect(() => setTitle(title), [title, setTitle]);
  const [tab, setTab] = useState<SetTab>(() => setTabOf(sub));
  if (!set || !api) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={4} />;
  return (
    <LearnPage width="wide">
      <div className={styles.layout} data-testid="set-page">
        <div className={styles.main}>
          <Header set={set} />
          <Tabs set={set} tab={tab} onTab={setTab} />
        </div>
        <Sources api={api} set={set} reload={loaded.reload} />
      </div>
    </LearnPage>
  );
}

function Header({ set }: { set: StudySet }) {
  const t = useTranslations("app.learn.sets");
  const due = set.counts?.dueCards ?? 0;
  const meta = [set.subject, set.level ? (t.has(`levels.${set.level}`) ? t(`levels.${set.level}`) : set.level) : null, t("sourcesCount", { count: set.sources.length }), due > 0 ? t("dueCount", { count: due }) : null].filter(Boolean).join(" · ");
  return (
    <header className={styles.header}>
      <span className={styles.icon} aria-hidden="true">
        {setIcon(set)}
      </span>
      <div className={styles.headText}>
        <h1 className={styles.title}>{set.title}</h1>
        <p className={styles.meta} data-testid="set-meta">
          {meta}
        </p>
      </div>
      <div className={styles.headActions}>
        <ChatLink className={buttonClass("secondary")} href={studyChatPath({ q: t("askPrompt", { title: set.title }), set: set.id, mode: "explain" })}>
          <ToolGlyph name="tutor" size={16} />
          {t("ask")}
        </ChatLink>
        <MenuButton
          label={t("turnInto")}
          className={buttonClass("primary")}
          items={TURN_INTO.map(({ key, tool }) => ({ key, tool, label: t(`turn.${key}`), hint: t(`turnHint.${key}`), href: studyChatPath({ q: t(`turnPrompt.${key}`, { title: set.title }), set: set.id }) }))}
        >
          <ToolGlyph name="wand" size={16} />
          {t("turnInto")}
        </MenuButton>
      </div>
    </header>
  );
}

function Tabs({ set, tab, onTab }: { set: StudySet; tab: SetTab; onTab: (tab: SetTab) => void }) {
  const t = useTranslations("app.learn.sets");
  const quizzes = set.quizzes.filter((q) => q.mode !== "test");
  const tests = set.quizzes.filter((q) => q.mode === "test");
  const counts: Record<SetTab, number | undefined> = { notes: set.notes.length, cards: set.decks.length, quizzes: quizzes.length, tests: tests.length, plan: set.plans.length, chat: undefined };
  return (
    <>
      <LearnTabs label={t("tabsLabel")} value={tab} onChange={(k) => onTab(k as SetTab)} tabs={SET_TABS.map((key) => ({ key, label: t(`tabs.${key}`), tool: TAB_TOOL[key], count: counts[key] }))} />
      <div className={styles.tabBody} role="tabpanel" data-set-tab={tab}>
        {tab === "notes" && <NotesTab set={set} />}
        {tab === "cards" && <CardsTab set={set} />}
        {tab === "quizzes" && <QuizList set={set} list={quizzes} test={false} />}
        {tab === "tests" && <QuizList set={set} list={tests} test />}
        {tab === "plan" && <PlansTab set={set} />}
        {tab === "chat" && <ChatTab set={set} />}
      </div>
    </>
  );
}

function Empty({ set, tool, what }: { set: StudySet; tool: ToolKey; what: string }) {
  const t = useTranslations("app.learn.sets");
  return (
    <LearnEmpty
      compact
      tool={tool}
      title={t(`empty.${what}`)}
      action={
        <ChatLink className={buttonClass("primary")} href={studyChatPath({ q: t(`turnPrompt.${what}`, { title: set.title }), set: set.id })}>
          {t(`turn.${what}`)}
        </ChatLink>
      }
    />
  );
}

function NotesTab({ set }: { set: StudySet }) {
  const t = useTranslations("app.learn.sets");
  const when = useRelativeDay();
  if (set.notes.length === 0) return <Empty set={set} tool="notes" what="notes" />;
  return (
    <div className={styles.list}>
      {set.notes.map((n) => (
        <ItemCard
          key={n.id}
          tool="notes"
          title={n.title}
          meta={[n.depth ? (t.has(`depth.${n.depth}`) ? t(`depth.${n.depth}`) : n.depth) : null, t("citations", { count: n.citations ?? 0 }), n.updatedAt ? t("updated", { when: when(n.updatedAt) }) : null].filter(Boolean).join(" · ")}
          href={studyPath("notes:" + n.id)}
        />
      ))}
    </div>
  );
}

function CardsTab({ set }: { set: StudySet }) {
  const t = useTranslations("app.learn.sets");
  if (set.decks.length === 0) return <Empty set={set} tool="cards" what="cards" />;
  const due = set.counts?.dueCards ?? 0;
  const review = set.decks.length === 1 ? studyPath("deck:" + set.decks[0]!.id) : studyPath({ kind: "set", id: set.id, sub: "review" });
  return (
    <div className={styles.list}>
      <div className={styles.due}>
        <span>{t("dueInSet", { count: due })}</span>
        <ChatLink className={buttonClass("primary", "sm")} href={review} data-testid="set-review">
          {t("reviewNow")}
        </ChatLink>
      </div>
      {set.decks.map((d) => (
        <ItemCard key={d.id} tool="cards" title={d.title} meta={[t("cards", { count: d.cardCount ?? 0 }), d.description].filter(Boolean).join(" · ")} href={studyPath({ kind: "deck", id: d.id, sub: "cards" })} />
      ))}
    </div>
  );
}

function QuizList({ set, list, test }: { set: StudySet; list: StudySet["quizzes"]; test: boolean }) {
  const t = useTranslations("app.learn.sets");
  if (list.length === 0) return <Empty set={set} tool={test ? "test" : "quiz"} what={test ? "test" : "quiz"} />;
  return (
    <div className={styles.list}>
      {list.map((q) => {
        const meta = test
          ? [t("questions", { count: q.questionCount ?? 0 }), q.timeLimitSec ? t("minutes", { count: Math.round(q.timeLimitSec / 60) }) : t("untimed"), q.examFormat].filter(Boolean).join(" · ")
          : t("questions", { count: q.questionCount ?? 0 });
        return <ItemCard key={q.id} tool={test ? "test" : "quiz"} title={q.title} meta={meta} href={studyPath((test ? "test:" : "quiz:") + q.id)} />;
      })}
    </div>
  );
}

type PlanRow = StudySet["plans"][number] & { items?: number | { done?: boolean }[] };

function PlansTab({ set }: { set: StudySet }) {
  const t = useTranslations("app.learn.sets");
  const countdown = useExamCountdown();
  if (set.plans.length === 0) return <Empty set={set} tool="plan" what="plan" />;
  return (
    <div className={styles.list}>
      {(set.plans as PlanRow[]).map((p) => {
        const items = Array.isArray(p.items) ? p.items : null;
        const total = items ? items.length : typeof p.items === "number" ? p.items : 0;
        const done = items ? items.filter((i) => i.done).length : null;
        const meta = [done === null ? t("sessions", { count: total }) : t("sessionsDone", { done, total }), countdown(daysUntil(p.examAt))].filter(Boolean).join(" · ");
        return (
          <div key={p.id} className={styles.planRow}>
            <ItemCard tool="plan" title={p.title} meta={meta} href={studyPath("plan:" + p.id)} />
            {done !== null && total > 0 && <LearnProgress value={done / total} />}
          </div>
        );
      })}
    </div>
  );
}

const MODES: { key: "explain" | "socratic" | "cram"; glyph: LearnGlyphName }[] = [
  { key: "explain", glyph: "book" },
  { key: "socratic", glyph: "tutor" },
  { key: "cram", glyph: "flame" },
];

function ChatTab({ set }: { set: StudySet }) {
  const t = useTranslations("app.learn.sets");
  return (
    <div className={styles.modes}>
      {MODES.map((m) => (
        <ChatLink key={m.key} className={styles.mode} href={studyChatPath({ q: t(`modePrompt.${m.key}`, { title: set.title }), set: set.id, mode: m.key })} data-chat-mode={m.key}>
          <ToolGlyph name={m.glyph} size={20} />
          <span className={styles.modeTitle}>{t(`modes.${m.key}`)}</span>
          <span className={styles.modeHint}>{t(`modeHint.${m.key}`)}</span>
        </ChatLink>
      ))}
    </div>
  );
}

type Source = StudySet["sources"][number] & { ref?: string | null };

function Sources({ api, set, reload }: { api: EduApi; set: StudySet; reload: () => void }) {
  const t = useTranslations("app.learn.sets.sources");
  const app = useApp();
  const files = useRef<HTMLInputElement | null>(null);
  const [asking, setAsking] = useState<"link" | "topic" | null>(null);
  const [busy, setBusy] = useState(false);
  const [camera, setCamera] = useState(false);
  // Photos already added from the phone: a retry after a failure does not add them twice.
  const addedPhotos = useRef(new Set<string>());

  const addPhotos = async (items: CaptureItem[]) => {
    try {
      for (const [i, item] of items.entries()) {
        if (addedPhotos.current.has(item.id)) continue;
        await api.addSource(set.id, { kind: "capture", ref: item.blob, title: t("photoTitle", { n: i + 1 }) });
        addedPhotos.current.add(item.id);
      }
    } finally {
      reload();
    }
  };

  const upload = async (list: File[]) => {
    if (list.length === 0) return;
    setBusy(true);
    try {
      const client = await getAmbrelClient();
      for (const file of list) {
        try {
          const record = (await client.uploadFile({ name: file.name, size: file.size, mime: file.type || null, data: file })) as { id?: unknown } | null;
          if (typeof record?.id !== "string") throw new Error(t("uploadFailed", { name: file.name }));
          await api.addSource(set.id, { kind: "file", ref: record.id, title: file.name });
        } catch (err) {
          app.toast(errorMessage(err), "error");
        }
      }
    } finally {
      setBusy(false);
      reload();
    }
  };

  const remove = async (source: Source) => {
    try {
      await api.deleteSource(set.id, source.id);
      reload();
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };

  return (
    <aside className={styles.sources} aria-labelledby="set-sources-title" data-testid="set-sources">
      <div className={styles.sourcesHead}>
        <h2 id="set-sources-title" className={styles.sourcesTitle}>
          {t("title")}
        </h2>
        <MenuButton
          label={t("add")}
          className={buttonClass("secondary", "sm")}
          items={[
            { key: "upload", label: t("upload"), glyph: "upload", disabled: busy, onSelect: () => files.current?.click() },
            { key: "link", label: t("link"), glyph: "link", onSelect: () => setAsking("link") },
            { key: "topic", label: t("topic"), glyph: "type", onSelect: () => setAsking("topic") },
            { key: "camera", label: t("camera"), glyph: "camera", onSelect: () => setCamera(true) },
          ]}
        >
          <ToolGlyph name="plus" size={14} />
          {t("add")}
        </MenuButton>
        <input
          ref={files}
          type="file"
          multiple
          hidden
          data-testid="set-upload"
          onChange={(e) => {
            const list = [...(e.target.files ?? [])];
            e.target.value = "";
            void upload(list);
          }}
        />
      </div>
      {set.sources.length === 0 ? (
        <p className={styles.quiet}>{t("none")}</p>
      ) : (
        <ul className={styles.sourceList}>
          {(set.sources as Source[]).map((s) => (
            <SourceRow key={s.id} source={s} onRemove={() => void remove(s)} />
          ))}
        </ul>
      )}
      <AddDialog api={api} set={set} kind={asking} onClose={() => setAsking(null)} onAdded={reload} />
      <CaptureSheet open={camera} onClose={() => setCamera(false)} target={{ kind: "study_set", id: set.id }} onDone={addPhotos} />
    </aside>
  );
}

const SOURCE_GLYPH: Record<string, LearnGlyphName> = { file: "doc", url: "link", youtube: "youtube", topic: "type", capture: "camera", class_material: "school" };

function SourceRow({ source, onRemove }: { source: Source; onRemove: () => void }) {
  const t = useTranslations("app.learn.sets.sources");
  const status =
    source.status === "pending"
      ? t("reading")
      : source.status === "error"
        ? source.error || t("unreadable")
        : typeof source.pages === "number" && source.pages > 0
          ? t("pages", { count: source.pages })
          : t(`kinds.${SOURCE_GLYPH[source.kind] ? source.kind : "other"}`);
  const link = (source.kind === "url" || source.kind === "youtube") && source.ref ? safeUrl(source.ref) : null;
  return (
    <li className={styles.sourceRow} data-source={source.id} data-status={source.status ?? "ready"}>
      <ToolGlyph name={SOURCE_GLYPH[source.kind] ?? "doc"} size={16} />
      <span className={styles.sourceText}>
        {link && !link.startsWith("/") ? (
          <a href={link} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer" className={styles.sourceTitle}>
            {source.title}
          </a>
        ) : (
          <span className={styles.sourceTitle}>{source.title}</span>
        )}
        <span className={source.status === "error" ? styles.sourceError : styles.quiet}>{status}</span>
      </span>
      <button type="button" className={buttonClass("ghost", "sm")} aria-label={t("remove", { title: source.title })} onClick={onRemove} data-testid="source-remove">
        <ToolGlyph name="trash" size={14} />
      </button>
    </li>
  );
}

function AddDialog({ api, set, kind, onClose, onAdded }: { api: EduApi; set: StudySet; kind: "link" | "topic" | null; onClose: () => void; onAdded: () => void }) {
  const t = useTranslations("app.learn.sets.sources");
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const field = useId();
  // The kind stays while the dialog closes.
  const [which, setWhich] = useState<"link" | "topic">(kind ?? "link");
  if (kind && kind !== which) setWhich(kind);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    setError(null);
    let source: { kind: string; ref: string; title: string };
    if (which === "link") {
      const link = sourceLink(text);
      if (!link) return setError(t("badLink"));
      source = { kind: isYouTubeVideo(link) ? "youtube" : "url", ref: link, title: linkTitle(link) };
    } else {
      const topic = text.trim();
      if ([...topic].length < 3) return setError(t("shortTopic"));
      source = { kind: "topic", ref: topic, title: [...topic].slice(0, 120).join("") };
    }
    setSending(true);
    try {
      await api.addSource(set.id, source);
      setText("");
      onAdded();
      onClose();
    } catch (err) {
      // The text stays in the dialog to try again.
      setError(errorMessage(err));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal
      open={kind !== null}
      onClose={onClose}
      dismissable={!sending}
      title={t(which === "link" ? "linkTitle" : "topicTitle")}
      footer={
        <button type="button" className={buttonClass("primary")} disabled={sending || text.trim() === ""} onClick={() => void submit()} data-testid="source-submit">
          {t("addSubmit")}
        </button>
      }
    >
      <form onSubmit={(e) => void submit(e)} className={styles.addForm}>
        <label htmlFor={field} className={styles.quiet}>
          {t(which === "link" ? "linkLabel" : "topicLabel")}
        </label>
        <input id={field} className={styles.input} value={text} onChange={(e) => setText(e.target.value)} placeholder={which === "link" ? "https://…" : undefined} data-testid="source-text" autoFocus />
        {error && (
          <p className={styles.sourceError} role="alert">
            {error}
          </p>
        )}
      </form>
    </Modal>
  );
}
