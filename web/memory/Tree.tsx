// The memory tree: each top-level place a collapsible section with its fact count; inside, the
// place and every place below it that holds a summary or facts, each with its menu and facts.

import { useRef, useState, type KeyboardEvent } from "react";
import { useLocale, useTranslations } from "../core/i18n/provider";
import { Link } from "../core/router/router";
import { Button, IconButton } from "../kit/Button";
import { TextArea } from "../kit/controls";
import { cx } from "../kit/cx";
import { AppIcon } from "../kit/icons/app";
import { MenuGroup, MenuItem, PopupMenu } from "../kit/menu";
import { CollapsibleSection } from "../kit/collapsible";
import { formatDate } from "../kit/text";
import { lastPiece, sectionBlocks, type Fact, type MemoryNode } from "./model";
import { LongFact } from "./LongFact";
import { editedFact, toSecondPerson } from "./wording";
import styles from "./knows.module.css";

export type NodeAction = "add" | "summary" | "move" | "merge" | "delete";
export type FactAction = "move" | "privacy" | "delete";

export interface TreeHandlers {
  onNode: (node: MemoryNode, action: NodeAction) => void;
  onFact: (path: string, fact: Fact, action: FactAction) => void;
  onEdit: (path: string, fact: Fact, text: string) => Promise<boolean>;
  titles: ReadonlyMap<string, string> | null;
  busy: string | null;
  /** Whether a node can merge anywhere (another place exists). */
  canMerge: (node: MemoryNode) => boolean;
}

export function MemorySection({ section, open, onToggle, ...handlers }: TreeHandlers & { section: MemoryNode; open: boolean; onToggle: (open: boolean) => void }) {
  const blocks = sectionBlocks(section);
  return (
    <CollapsibleSection title={section.name} count={section.count} open={open} onToggle={onToggle} actions={<NodeMenu node={section} {...handlers} />} className={styles.section}>
      <div data-section={section.path}>
        {blocks.map(({ node, title }) => (
          <div key={node.path} className={styles.block} data-node={node.path}>
            {title && (
              <div className={styles.blockHead}>
                <h3 className={styles.blockTitle}>{title}</h3>
                <NodeMenu node={node} {...handlers} />
              </div>
            )}
            {node.summary && <p className={styles.summary}>{node.summary}</p>}
            {node.facts.length > 0 && (
              <ul className={styles.facts}>
                {node.facts.map((f) => (
                  <FactRow key={f.text} path={node.path} fact={f} {...handlers} />
                ))}
              </ul>
            )}
          </div>
        ))}
      </div>
    </CollapsibleSection>
  );
}

function NodeMenu({ node, onNode, canMerge }: TreeHandlers & { node: MemoryNode }) {
  const t = useTranslations("app.knows.memory");
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const label = t("nodeMore", { name: lastPiece(node.path) });
  return (
    <>
      <IconButton ref={button} size="sm" label={label} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)} data-node-menu={node.path}>
        <AppIcon name="more" size={16} />
      </IconButton>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="bottom-end" label={label}>
        <MenuGroup>
          <MenuItem icon={<AppIcon name="plus" size={16} />} onSelect={() => onNode(node, "add")}>
            {t("addFact")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="edit" size={16} />} onSelect={() => onNode(node, "summary")}>
            {node.summary ? t("editSummary") : t("addSummary")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="folder" size={16} />} onSelect={() => onNode(node, "move")}>
            {t("moveNode")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="archive" size={16} />} disabled={!canMerge(node)} onSelect={() => onNode(node, "merge")}>
            {t("merge")}
          </MenuItem>
        </MenuGroup>
        <MenuGroup>
          <MenuItem icon={<AppIcon name="trash" size={16} />} tone="danger" onSelect={() => onNode(node, "delete")}>
            {t("deleteNode")}
          </MenuItem>
        </MenuGroup>
      </PopupMenu>
    </>
  );
}

/** Where a fact came from: added by the user, imported, or learned in a chat (linked when known). */
function FactSource({ fact, titles }: { fact: Fact; titles: ReadonlyMap<string, string> | null }) {
  const t = useTranslations("app.knows.memory");
  if (fact.source === "user") return <span>{t("addedByYou")}</span>;
  if (fact.source === "import") return <span>{t("fromImport")}</span>;
  if (fact.source !== "chat" && !fact.sessionId) return null;
  const title = (fact.sessionId && titles?.get(fact.sessionId)) || t("aChat");
  if (!fact.sessionId) return <span>{t("learnedIn", { title })}</span>;
  return <Link href={`/app?s=${encodeURIComponent(fact.sessionId)}`}>{t("learnedIn", { title })}</Link>;
}

function FactTags({ fact }: { fact: Fact }) {
  const t = useTranslations("app.knows.memory");
  const locale = useLocale();
  // When the page showed it: a tag's wording needs no clock ticking behind it.
  const [now] = useState(Date.now);
  return (
    <>
      {fact.sensitivity === "sensitive" && (
        <span className={cx(styles.badge, styles.danger)} title={t("privateHint")}>
          <AppIcon name="lock" size={12} /> {t("private")}
        </span>
      )}
      {fact.sensitivity === "personal" && (
        <span className={cx(styles.badge, styles.accent)} title={t("personalHint")}>
          {t("personal")}
        </span>
      )}
      {fact.until !== null ? (
        <span className={cx(styles.badge, styles.warning)} title={t("temporaryHint")}>
          {t(fact.until > now ? "temporaryUntil" : "temporaryPast", { date: formatDate(fact.until, locale) })}
        </span>
      ) : (
        fact.shortTerm && (
          <span className={styles.badge} title={t("shortTermHint")}>
            {t("shortTerm")}
          </span>
        )
      )}
    </>
  );
}

function FactRow({ path, fact, onFact, onEdit, titles, busy }: TreeHandlers & { path: string; fact: Fact }) {
  const t = useTranslations("app.knows.memory");
  const tk = useTranslations("app.knows");
  const shown = toSecondPerson(fact.text);
  const [editing, setEditing] = useState<string | null>(null);
  const [menu, setMenu] = useState(false);
  const more = useRef<HTMLButtonElement>(null);
  const editButton = useRef<HTMLButtonElement>(null);

  const finish = () => {
    setEditing(null);
    requestAnimationFrame(() => editButton.current?.focus());
  };
  const save = async () => {
    if (editing === null) return;
    if (editedFact(fact.text, editing) === null) return finish();
    if (await onEdit(path, fact, editing)) finish();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      finish();
    }
  };

  return (
    <li className={styles.fact} data-fact={fact.text}>
      {editing !== null ? (
        <div className={styles.editor}>
          <TextArea
            aria-label={t("editFact")}
            value={editing}
            rows={2}
            autoFocus
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={onKeyDown}
            disabled={busy === `edit:${path}:${fact.text}`}
          />
          <div className={styles.editorActions}>
            <Button size="sm" variant="plain" onClick={finish}>
              {tk("cancel")}
            </Button>
            <Button size="sm" variant="primary" onClick={() => void save()} disabled={busy === `edit:${path}:${fact.text}`}>
              {tk("save")}
            </Button>
          </div>
        </div>
      ) : (
        <>
          <div className={styles.factMain}>
            <LongFact className={styles.factText} text={shown} />
            <div className={styles.factMeta}>
              <FactTags fact={fact} />
              <span className={styles.muted}>
                <FactSource fact={fact} titles={titles} />
              </span>
            </div>
          </div>
          <div className={styles.factActions}>
            <IconButton ref={editButton} size="sm" label={t("editFact")} onClick={() => setEditing(shown)} data-edit-fact="">
              <AppIcon name="edit" size={16} />
            </IconButton>
            <IconButton ref={more} size="sm" label={t("factOptions")} aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((o) => !o)} data-fact-menu="">
              <AppIcon name="more" size={16} />
            </IconButton>
            <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={more} placement="bottom-end" label={t("factOptions")}>
              <MenuGroup>
                <MenuItem icon={<AppIcon name="folder" size={16} />} onSelect={() => onFact(path, fact, "move")}>
                  {t("moveFact")}
                </MenuItem>
                <MenuItem icon={<AppIcon name="lock" size={16} />} onSelect={() => onFact(path, fact, "privacy")}>
                  {t("privacy")}
                </MenuItem>
              </MenuGroup>
              <MenuGroup>
                <MenuItem icon={<AppIcon name="trash" size={16} />} tone="danger" onSelect={() => onFact(path, fact, "delete")}>
                  {t("deleteFact")}
                </MenuItem>
              </MenuGroup>
            </PopupMenu>
          </div>
        </>
      )}
    </li>
  );
}
