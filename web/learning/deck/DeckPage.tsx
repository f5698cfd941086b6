// A deck over the chat: its cards with their review badges, studying it, editing its cards in
// place, importing cards from other tools with a live preview, and exports.

import { useEffect, useId, useMemo, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { ToolGlyph } from "../../kit/icons";
import { Modal } from "../../kit/Modal";
import { Markdown } from "../../content/markdown";
import { cardFaces } from "../cards/faces";
import type { Deck, EduApi } from "../edu-api";
import { buttonClass, downloadText, LearnBadge, LearnPage, LearnPageHeader, LearnSegmented } from "../kit/page";
import { LearnEmpty, LoadState } from "../kit/parts";
import { cardBadge, cardStateOr, isDue, stateFor } from "../srs/fsrs";
import { importCards, type ImportFormat, type ImportResult } from "../srs/import";
import { ChatLink } from "../study/chat-link";
import { MenuButton } from "../study/MenuButton";
import { studyChatPath, studyPath } from "../study/targets";
import type { Card } from "../types";
import { useEduApi, useEduData } from "../use-edu";
import styles from "./DeckPage.module.css";

/** A deck's title as a file name: characters a file system may refuse become "_". */
export function deckFileName(title: string, format: "csv" | "anki"): string {
  const base = title.replace(/[^\p{L}\p{N}_ .-]/gu, "_").trim() || "deck";
  return base + (format === "csv" ? ".csv" : " (Anki).txt");
}

/** Counts a deck's cards due now (suspended ones never are). */
export function dueCount(deck: Pick<Deck, "cards" | "states">, now: number): number {
  return deck.cards.filter((c) => !c.suspended && isDue(stateOrNull(deck, c.id, now), now)).length;
}

function stateOrNull(deck: Pick<Deck, "states">, id: string, now: number) {
  const raw = stateFor({ states: deck.states ?? null }, id);
  return raw === undefined ? null : cardStateOr(raw, now);
}

type Mode = "view" | "edit";

export function DeckPage({ id, setTitle }: { id: string; setTitle: (t: string | null) => void }) {
  const api = useEduApi();
  const loaded = useEduData(api ? "deck:" + id : null, () => api!.deck(id));
  const deck = loaded.data;
  const title = deck?.title ?? null;
  useEffect(() => setTitle(title), [title, setTitle]);
  const [mode, setMode] = useState<Mode>("view");
  const [importing, setImporting] = useState(false);
  const [draftSeed, setDraftSeed] = useState<Card[] | null>(null);
  if (!deck || !api) return <LoadState error={loaded.error} status={loaded.status} onRetry={loaded.reload} rows={4} />;
  const edit = (seed: Card[] | null = null) => {
    setDraftSeed(seed);
    setMode("edit");
  };
  return (
    <LearnPage>
      {mode === "edit" ? (
        <DeckEditor api={api} deck={deck} seed={draftSeed} onDone={(saved) => (saved ? (loaded.reload(), setMode("view")) : setMode("view"))} />
      ) : (
        <DeckView api={api} deck={deck} onEdit={edit} onImport={() => setImporting(true)} />
      )}
      <ImportDialog api={api} deckId={deck.id} open={importing} onClose={() => setImporting(false)} onImported={loaded.reload} />
    </LearnPage>
  );
}

function DeckView({ api, deck, onEdit, onImport }: { api: EduApi; deck: Deck; onEdit: (seed?: Card[] | null) => void; onImport: () => void }) {
  const t = useTranslations("app.learn.deck");
  const app = useApp();
  // The time the page was drawn: badges and counts are for then.
  const [now] = useState(() => Date.now());
  const due = dueCount(deck, now);
  const subtitle = [t("cards", { count: deck.cards.length }), due > 0 ? t("dueNow", { due }) : t("nothingDue"), deck.description].filter(Boolean).join(" · ");
  const exportAs = async (format: "csv" | "anki") => {
    try {
      const text = await api.exportText("deck", deck.id, format);
      downloadText(deckFileName(deck.title, format), String(text ?? ""), format === "csv" ? "text/csv" : "text/tab-separated-values");
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };
  const actions = (
    <>
      <ChatLink className={buttonClass("primary")} href={studyPath("deck:" + deck.id)} data-testid="deck-study-now">
        {due > 0 ? t("studyNow", { due }) : t("studyAhead")}
      </ChatLink>
      <MenuButton
        label={t("menu")}
        className={buttonClass("secondary")}
        items={[
          { key: "edit", label: t("edit"), glyph: "edit", onSelect: () => onEdit() },
          { key: "import", label: t("importCards"), glyph: "upload", onSelect: onImport },
          { key: "anki", label: t("exportAnki"), glyph: "download", onSelect: () => void exportAs("anki") },
          { key: "csv", label: t("exportCsv"), glyph: "download", onSelect: () => void exportAs("csv") },
          { key: "print", label: t("print"), glyph: "printer", href: "/app/learn/print/deck/" + encodeURIComponent(deck.id) },
          { key: "more", label: t("more"), tool: "tutor", href: studyChatPath({ q: t("morePrompt", { title: deck.title }), set: deck.setId ?? undefined }) },
        ]}
      >
        <ToolGlyph name="more" size={16} />
      </MenuButton>
    </>
  );
  return (
    <>
      <LearnPageHeader title={deck.title} subtitle={subtitle} actions={actions} />
      {deck.setId && (
        <ChatLink className={styles.setLink} href={studyPath({ kind: "set", id: deck.setId, sub: "cards" })}>
          {t("setCards")}
        </ChatLink>
      )}
      {deck.cards.length === 0 ? (
        <LearnEmpty tool="cards" title={t("empty")}>
          <div className={styles.emptyActions}>
            <button type="button" className={buttonClass("primary")} onClick={onImport}>
              {t("importCards")}
            </button>
            <button type="button" className={buttonClass("secondary")} onClick={() => onEdit([{ id: "", kind: "basic", front_md: "", back_md: "" }])}>
              {t("write")}
            </button>
          </div>
        </LearnEmpty>
      ) : (
        <ul className={styles.list} data-testid="deck-cards">
          {deck.cards.map((card) => (
            <CardRow key={card.id} card={card} deck={deck} now={now} />
          ))}
        </ul>
      )}
    </>
  );
}

function CardRow({ card, deck, now }: { card: Card; deck: Deck; now: number }) {
  const t = useTranslations("app.learn.deck");
  const faces = cardFaces(card);
  const badge = cardBadge(stateOrNull(deck, card.id, now), now);
  return (
    <li className={styles.row} data-deck-card={card.id}>
      <Markdown text={faces.front} className={styles.face} />
      <Markdown text={faces.back} className={styles.face} />
      <span className={styles.badge}>
        {card.suspended ? (
          <LearnBadge tone="faint">{t("badge.suspended")}</LearnBadge>
        ) : badge.kind === "new" ? (
          <LearnBadge tone="accent">{t("badge.new")}</LearnBadge>
        ) : badge.kind === "due" ? (
          <LearnBadge tone="warn">{t("badge.due")}</LearnBadge>
        ) : (
          <LearnBadge>{t("badge.later", { interval: badge.label })}</LearnBadge>
        )}
      </span>
    </li>
  );
}

interface Row {
  key: string;
  card: Card;
}

let rowKey = 0;
const rowOf = (card: Card): Row => ({ key: "r" + ++rowKey, card });

function DeckEditor({ api, deck, seed, onDone }: { api: EduApi; deck: Deck; seed: Card[] | null; onDone: (saved: boolean) => void }) {
  const t = useTranslations("app.learn.deck");
  const app = useApp();
  const [rows, setRows] = useState<Row[]>(() => (seed ?? deck.cards).map(rowOf));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (i: number, patch: Partial<Card>) => setRows((r) => r.map((row, j) => (j === i ? { ...row, card: { ...row.card, ...patch } } : row)));
  const move = (i: number, by: number) =>
    setRows((r) => {
      const next = [...r];
      const [row] = next.splice(i, 1);
      next.splice(i + by, 0, row!);
      return next;
    });
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const cards = rows.map((r) => r.card).filter((c) => c.front_md.trim() !== "" || c.back_md.trim() !== "");
      await api.putCards(deck.id, cards);
      app.toast(t("saved"), "success");
      onDone(true);
    } catch (err) {
      // The rows stay as typed until saved again or cancelled.
      setError(errorMessage(err));
      setSaving(false);
    }
  };
  return (
    <div className={styles.editor} data-testid="deck-editor">
      <p className={styles.hint}>{t.rich("editorHint", { code: () => <code>{"{{c1::answer}}"}</code> })}</p>
      <ol className={styles.editRows}>
        {rows.map((row, i) => (
          <li key={row.key} className={styles.editRow}>
            <textarea aria-label={t("front", { n: i + 1 })} value={row.card.front_md} rows={2} onChange={(e) => set(i, { front_md: e.target.value })} />
            <textarea aria-label={t("back", { n: i + 1 })} value={row.card.back_md} rows={2} onChange={(e) => set(i, { back_md: e.target.value })} />
            <div className={styles.rowTools}>
              <button type="button" className={buttonClass("ghost", "sm")} disabled={i === 0} onClick={() => move(i, -1)} aria-label={t("moveUp", { n: i + 1 })}>
                <ToolGlyph name="up" size={14} />
              </button>
              <button type="button" className={buttonClass("ghost", "sm")} disabled={i === rows.length - 1} onClick={() => move(i, 1)} aria-label={t("moveDown", { n: i + 1 })}>
                <ToolGlyph name="down" size={14} />
              </button>
              <button type="button" className={buttonClass("ghost", "sm")} onClick={() => setRows((r) => r.filter((_x, j) => j !== i))} aria-label={t("delete", { n: i + 1 })}>
                <ToolGlyph name="trash" size={14} />
              </button>
            </div>
          </li>
        ))}
      </ol>
      {error && (
        <p className={styles.error} role="alert">
          {error}
        </p>
      )}
      <div className={styles.editorActions}>
        <button type="button" className={buttonClass("secondary")} onClick={() => setRows((r) => [...r, rowOf({ id: "", kind: "basic", front_md: "", back_md: "" })])}>
          {t("addCard")}
        </button>
        <span className={styles.grow} />
        <button type="button" className={buttonClass("ghost")} onClick={() => onDone(false)} disabled={saving}>
          {t("cancel")}
        </button>
        <button type="button" className={buttonClass("primary")} onClick={() => void save()} disabled={saving} data-testid="deck-save">
          {t("save")}
        </button>
      </div>
    </div>
  );
}

function ImportDialog({ api, deckId, open, onClose, onImported }: { api: EduApi; deckId: string; open: boolean; onClose: () => void; onImported: () => void }) {
  const t = useTranslations("app.learn.cards.deck.import");
  const [format, setFormat] = useState<ImportFormat>("quizlet");
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fieldId = useId();
  const found: ImportResult = useMemo(() => importCards(format, text), [format, text]);
  const summary = [
    found.cards.length > 0 ? t("found", { count: found.cards.length }) : t("none"),
    found.skipped > 0 ? t("skipped", { count: found.skipped }) : null,
    found.warnings[0] ? t(`warning.${found.warnings[0].unit}`, { count: found.warnings[0].count }) : null,
  ]
    .filter(Boolean)
    .join(" · ");
  const submit = async () => {
    setSending(true);
    setError(null);
    try {
      await api.importCards(deckId, { format, text });
      setText("");
      onImported();
      onClose();
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setSending(false);
    }
  };
  return (
    <Modal
      open={open}
      onClose={onClose}
      dismissable={!sending}
      title={t("title")}
      footer={
        <button type="button" className={buttonClass("primary")} disabled={sending || found.cards.length === 0} onClick={() => void submit()} data-testid="import-submit">
          {t("submitCount", { count: found.cards.length })}
        </button>
      }
    >
      <div className={styles.importBody}>
        <LearnSegmented
          label={t("format")}
          value={format}
          onChange={setFormat}
          options={[
            { value: "quizlet", label: "Quizlet", testid: "import-quizlet" },
            { value: "anki", label: "Anki", testid: "import-anki" },
            { value: "csv", label: "CSV", testid: "import-csv" },
          ]}
        />
        <label htmlFor={fieldId} className={styles.hint}>
          {t(`hint.${format}`)}
        </label>
        <textarea id={fieldId} className={styles.importText} rows={8} value={text} onChange={(e) => setText(e.target.value)} data-testid="import-text" />
        <p className={styles.preview} aria-live="polite" data-testid="import-preview">
          {summary}
        </p>
        {error && (
          <p className={styles.error} role="alert">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
