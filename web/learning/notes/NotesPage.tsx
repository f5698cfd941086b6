// Notes over the chat: the Markdown with its numbered sources, chats that build on the notes,
// the printable copy, and an editor whose text stays until it is saved or cancelled.

import { useEffect, useId, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Markdown } from "../../content/markdown";
import { ToolGlyph } from "../../kit/icons";
import type { EduApi, Notes } from "../edu-api";
import { buttonClass, LearnPage, LearnPageHeader } from "../kit/page";
import { LoadState } from "../kit/parts";
import { useRelativeDay } from "../kit/time";
import { ChatLink } from "../study/chat-link";
import { MenuButton } from "../study/MenuButton";
import { studyChatPath } from "../study/targets";
import { useEduApi, useEduData } from "../use-edu";
import styles from "./NotesPage.module.css";

export function NotesPage({ id, setTitle }: { id: string; setTitle: (t: string | null) => void }) {
  const api = useEduApi();
  const loaded = useEduData(api ? "notes:" + id : null, () => api!.notes(id));
  const notes = loaded.data;
  const title = notes?.title ?? null;
  useEffect(() => setTitle(title), [title, setTitle]);
  // What the user typed and has not saved: kept while the page reloads or fails to save.
  const [draft, setDraft] = useState<string | null>(null);
  if (!notes || !api) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={6} />;
  return (
    <LearnPage>
      {draft === null ? (
        <NotesView api={api} notes={notes} onEdit={() => setDraft(notes.bodyMd)} />
      ) : (
        <NotesEditor
          api={api}
          notes={notes}
          draft={draft}
          onDraft={setDraft}
          onSaved={(saved) => {
            loaded.setData({ ...notes, ...saved });
            setDraft(null);
          }}
        />
      )}
    </LearnPage>
  );
}

function useSourceTitles(api: EduApi, setId: string | null | undefined): Map<string, string> {
  const set = useEduData(setId ? "set:" + setId : null, () => api.set(setId!));
  return new Map((set.data?.sources ?? []).map((s) => [s.id, s.title]));
}

function NotesView({ api, notes, onEdit }: { api: EduApi; notes: Notes; onEdit: () => void }) {
  const t = useTranslations("app.learn.notes");
  const when = useRelativeDay();
  const titles = useSourceTitles(api, notes.setId);
  const set = notes.setId ?? undefined;
  const subtitle = [notes.depth ? t("depth", { depth: t.has(`depths.${notes.depth}`) ? t(`depths.${notes.depth}`) : notes.depth }) : null, notes.updatedAt ? t("updated", { when: when(notes.updatedAt) }) : null].filter(Boolean).join(" · ");
  const actions = (
    <>
      <ChatLink className={buttonClass("primary")} href={studyChatPath({ q: t("askPrompt", { title: notes.title }), set, mode: "explain" })} data-testid="notes-ask">
        <ToolGlyph name="tutor" size={16} />
        {t("ask")}
      </ChatLink>
      <button type="button" className={buttonClass("secondary")} onClick={onEdit} data-testid="notes-edit">
        <ToolGlyph name="edit" size={16} />
        {t("edit")}
      </button>
      <MenuButton
        label={t("more")}
        className={buttonClass("secondary")}
        items={[
          { key: "cards", label: t("makeCards"), tool: "cards", href: studyChatPath({ q: t("cardsPrompt", { title: notes.title }), set }) },
          { key: "quiz", label: t("quizMe"), tool: "quiz", href: studyChatPath({ q: t("quizPrompt", { title: notes.title }), set }) },
          { key: "pdf", label: t("exportPdf"), glyph: "printer", href: "/app/learn/print/notes/" + encodeURIComponent(notes.id) },
        ]}
      >
        <ToolGlyph name="more" size={16} />
      </MenuButton>
    </>
  );
  const citations = notes.citations ?? [];
  return (
    <>
      <LearnPageHeader title={notes.title} subtitle={subtitle} actions={actions} />
      <article className={styles.body} data-testid="notes-body">
        <Markdown text={notes.bodyMd} document />
      </article>
      {citations.length > 0 && (
        <section className={styles.sources}>
          <h2 className={styles.sourcesTitle}>{t("sources")}</h2>
          <ol className={styles.sourceList} data-testid="notes-sources">
            {citations.map((c, i) => (
              <li key={i}>
                <span className={styles.sourceName}>
                  {(c.sourceId && titles.get(c.sourceId)) || t("source", { n: i + 1 })}
                  {typeof c.page === "number" ? t("page", { page: c.page }) : ""}
                </span>
                {c.quote && <q className={styles.quote}>{c.quote}</q>}
              </li>
            ))}
          </ol>
        </section>
      )}
    </>
  );
}

function NotesEditor({ api, notes, draft, onDraft, onSaved }: { api: EduApi; notes: Notes; draft: string; onDraft: (text: string | null) => void; onSaved: (n: Notes) => void }) {
  const t = useTranslations("app.learn.notes");
  const app = useApp();
  const field = useId();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const saved = await api.updateNotes(notes.id, { bodyMd: draft });
      app.toast(t("saved"), "success");
      onSaved(saved);
    } catch (err) {
      // The text stays as typed until saved again or cancelled.
      setError(errorMessage(err));
      setSaving(false);
    }
  };
  return (
    <div className={styles.editor} data-testid="notes-editor">
      <LearnPageHeader title={notes.title} />
      <label htmlFor={field} className={styles.label}>
        {t("editorLabel")}
      </label>
      <textarea id={field} className={styles.textarea} value={draft} onChange={(e) => onDraft(e.target.value)} rows={18} data-testid="notes-text" />
      {error && (
        <p className={styles.error} role="alert">
          {error}
        </p>
      )}
      <div className={styles.actions}>
        <span className={styles.grow} />
        <button type="button" className={buttonClass("ghost")} onClick={() => onDraft(null)} disabled={saving}>
          {t("cancel")}
        </button>
        <button type="button" className={buttonClass("primary")} onClick={() => void save()} disabled={saving} data-testid="notes-save">
          {t("save")}
        </button>
      </div>
    </div>
  );
}
