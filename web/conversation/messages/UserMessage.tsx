// The user's row: a team note, a connection chip, or the bubble with attachments, Copy and Edit,
// and where it was sent from when the chat has rows from several devices.

import { memo, useEffect, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { fileKind } from "../../core/files";
import type { ChatMessage, ContextMark, RowAttachment } from "../chat-model";
import { Button, Chip, IconButton, copyText } from "../../kit";
import { CopyIcon } from "../../kit/glyphs";
import { Icon, ToolIcon } from "../../kit/icons";
import { useMessageContext, useRowServices } from "./context";
import { cardAnswerSummary, parseCardAction } from "../../core/schemas/cards";
import { openPreview } from "../../content/preview";
import { ConnectionActionSlot, isConnectionAction } from "./placeholders";
import type { T } from "./steps";
import styles from "./messages.module.css";

export interface DeviceEntry {
  id: string;
  name: string;
  removedAt?: number | null;
}

export interface UserMessageProps {
  m: ChatMessage;
  /** The chat has rows from two or more devices. */
  markDevice?: boolean;
  thisDevice?: string | null;
  devices?: ReadonlyMap<string, DeviceEntry>;
  /** Absent where the page does not allow editing. */
  onEdit?(rowId: string, text: string): void;
}

function ContextMarkView({ mark }: { mark: ContextMark }) {
  const t = useTranslations("app.messages") as T;
  const [open, setOpen] = useState(false);
  return (
    <div className={styles.contextMark} data-testid="context-mark">
      <div className={styles.contextHead}>
        <span>{mark.continued ? t("context.continued") : t("context.summarized")}</span>
        {mark.summary && (
          <button type="button" className={styles.linkButton} aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? t("context.hide") : t("context.show")}
          </button>
        )}
      </div>
      {open && mark.summary && (
        <div className={styles.contextBody}>
          <p className={styles.muted}>{mark.continued ? t("context.continuedNote") : t("context.note")}</p>
          {mark.fallback && <p className={styles.muted}>{t("context.fallback")}</p>}
          <pre className={styles.summary}>{mark.summary}</pre>
        </div>
      )}
    </div>
  );
}

function origin(m: ChatMessage, thisDevice: string | null | undefined, devices: ReadonlyMap<string, DeviceEntry> | undefined, t: T): string | null {
  if (!m.fromDevice) return null;
  if (m.fromDevice === thisDevice) return t("fromThisDevice");
  const d = devices?.get(m.fromDevice);
  if (!d) return t("fromRemoved");
  return d.removedAt ? t("fromRemovedNamed", { name: d.name }) : t("fromDevice", { name: d.name });
}

/** An image's picture: the preview this page made when it sent it, else the stored thumbnail. */
function useThumb(a: RowAttachment): string | null {
  const services = useRowServices();
  const image = fileKind(a.name, a.mime) === "image";
  const [fetched, setFetched] = useState<{ id: string; url: string } | null>(null);
  const thumbnail = services?.thumbnail;
  useEffect(() => {
    if (!image || a.preview || !thumbnail) return;
    let live = true;
    let made: string | null = null;
    thumbnail(a.id).then(
      (blob) => {
        if (!live || !blob) return;
        made = URL.createObjectURL(blob);
        setFetched({ id: a.id, url: made });
      },
      () => {},
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [image, a.id, a.preview, thumbnail]);
  if (!image) return null;
  return a.preview ?? (fetched?.id === a.id ? fetched.url : null);
}

function Attachment({ a, open }: { a: RowAttachment; open(): void }) {
  const t = useTranslations("app.messages") as T;
  const src = useThumb(a);
  return src ? (
    <button type="button" className={styles.thumb} aria-label={t("openFile", { name: a.name })} onClick={open} data-attachment={a.id}>
      <img src={src} alt="" />
    </button>
  ) : (
    <Chip className={styles.fileChip} aria-label={t("openFile", { name: a.name })} onClick={open} data-attachment={a.id}>
      <ToolIcon name="file" size={14} />
      <span className={styles.fileName}>{a.name}</span>
    </Chip>
  );
}

/** A press on an agent card, sent as a message: shown as the short answer it stands for. */
function CardAnswer({ text }: { text: string }) {
  const { cardByCall } = useMessageContext();
  const action = parseCardAction(text);
  if (!action) return null;
  const record = [...cardByCall.values()].find((r) => r.cardId === action.card_id);
  return (
    <div className={styles.userRow} data-testid="user-row" data-card-answer={action.card_id}>
      <div className={styles.cardAnswer}>
        <ToolIcon name="card" size={14} />
        <span>{record ? cardAnswerSummary(action, record.spec) : action.label}</span>
      </div>
    </div>
  );
}

export const UserMessage = memo(function UserMessage({ m, markDevice = false, thisDevice, devices, onEdit }: UserMessageProps) {
  const t = useTranslations("app.messages") as T;
  const [editing, setEditing] = useState<string | null>(null);
  const services = useRowServices();
  const attachments = m.attachments ?? [];
  // The page's own opener when it has one, else the viewer on all of the message's files.
  const openAttachment = (index: number) => {
    const a = attachments[index]!;
    if (services?.openFile) services.openFile(a);
    else openPreview({ items: attachments.map(({ id, name, mime, size }) => ({ id, name, mime: mime ?? null, size: size ?? null })), index });
  };
  const submit = () => {
    if (editing === null || editing.trim() === "") return;
    onEdit?.(m.id, editing);
    setEditing(null);
  };
  const mark = m.contextBefore ? <ContextMarkView mark={m.contextBefore} /> : null;
  if (m.teamNote !== undefined) {
    return (
      <div className={styles.userRow}>
        {mark}
        <div className={styles.teamNote}>
          <span className={styles.teamLabel}>{t("teamNote")}</span> {m.teamNote}
        </div>
      </div>
    );
  }
  if (!attachments.length && parseCardAction(m.content.trim())) return <CardAnswer text={m.content.trim()} />;
  if (!attachments.length && isConnectionAction(m.content)) {
    return (
      <div className={styles.userRow}>
        {mark}
        <ConnectionActionSlot text={m.content} />
      </div>
    );
  }
  const from = markDevice ? origin(m, thisDevice, devices, t) : null;
  return (
    <div className={styles.userRow} data-testid="user-row">
      {mark}
      {attachments.length > 0 && (
        <div className={styles.attachments}>
          {attachments.map((a, i) => (
            <Attachment key={a.id} a={a} open={() => openAttachment(i)} />
          ))}
        </div>
      )}
      {editing !== null ? (
        <form
          className={styles.editBox}
          data-testid="edit-box"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <textarea
            aria-label={t("editLabel")}
            placeholder={t("editLabel")}
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") setEditing(null);
              else if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                submit();
              }
            }}
            rows={3}
            autoFocus
          />
          <p className={styles.muted}>{t("editWarning")}</p>
          <div className={styles.editActions}>
            <Button size="sm" variant="quiet" onClick={() => setEditing(null)}>
              {t("cancel")}
            </Button>
            <Button size="sm" variant="primary" type="submit">
              {t("send")}
            </Button>
          </div>
        </form>
      ) : (
        m.content.trim() !== "" && <div className={styles.bubble} dir="auto">{m.content}</div>
      )}
      {editing === null && (m.content.trim() !== "" || from) && (
        <div className={styles.userFoot}>
          {m.content.trim() !== "" && (
            <div className={styles.rowActions}>
              <IconButton label={t("copy")} size="sm" onClick={() => void copyText(m.content)}>
                <CopyIcon size={14} />
              </IconButton>
              {onEdit && attachments.length === 0 && !m.compacted && (
                <IconButton label={t("editHint")} size="sm" onClick={() => setEditing(m.content)} data-action="edit">
                  <Icon name="edit" size={14} />
                </IconButton>
              )}
            </div>
          )}
          {from && <div className={styles.origin}>{from}</div>}
        </div>
      )}
    </div>
  );
});
