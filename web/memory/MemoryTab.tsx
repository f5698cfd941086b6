// The memory tab: search, adding, export and import, the reset's undo banner, the review card,
// the tree of places with their facts, the archive and the reset.

import { useRef, useState } from "react";
import { errorMessage } from "../core/client/errors";
import { getHost } from "../core/host/current";
import { useLocale, useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { Button, IconButton } from "../kit/Button";
import { confirmDialog } from "../kit/confirm";
import { SearchField } from "../kit/search-field";
import { saveBlob } from "../kit/files";
import { AppIcon } from "../kit/icons/app";
import { MenuGroup, MenuItem, PopupMenu } from "../kit/menu";
import { EmptyState, ErrorNotice, Notice, SkeletonRows } from "../kit/states";
import { formatDate } from "../kit/text";
import { Archive } from "./Archive";
import { Loading } from "./Loading";
import { AddFactDialog, MergeDialog, MoveFactDialog, MoveNodeDialog, PrivacyDialog, ResetDialog, SummaryDialog } from "./dialogs";
import { exportFileName, readImport, type ExportFormat } from "./files";
import { allNodes, allPaths, deleteExtent, lastPiece, liveUndo, mergeTargets, moveTargets, type Fact, type MemoryNode } from "./model";
import { ReviewCard, ReviewDialog, useReview } from "./Review";
import { MemorySection, type FactAction, type NodeAction } from "./Tree";
import { useMemory } from "./useMemory";
import { LongFact } from "./LongFact";
import { editedFact, toSecondPerson } from "./wording";
import { ago } from "./when";
import styles from "./knows.module.css";

type Dialog =
  | { kind: "add"; path: string | null }
  | { kind: "summary"; node: MemoryNode }
  | { kind: "moveNode"; node: MemoryNode }
  | { kind: "merge"; node: MemoryNode }
  | { kind: "moveFact"; path: string; fact: Fact }
  | { kind: "privacy"; path: string; text: string }
  | { kind: "reset" }
  | { kind: "review"; startNow: boolean };

const topOf = (path: string) => path.split("/")[0] ?? path;

export function MemoryTab() {
  const t = useTranslations("app.knows");
  const locale = useLocale();
  const app = useApp();
  const client = app.client;
  const m = useMemory();
  const review = useReview();
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState(false);
  const [now] = useState(Date.now);
  const menuButton = useRef<HTMLButtonElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const close = () => setDialog(null);
  const busy = m.busy !== null;

  /** Moving or restoring into a section opens it. */
  const openSection = (path: string) =>
    setCollapsed((s) => {
      const next = new Set(s);
      next.delete(topOf(path));
      return next;
    });

  if (!m.tree) return <Loading error={m.error} waking={m.waking} onRetry={m.load} />;

  const tree = m.tree;
  const paths = allPaths(tree);
  const searching = m.search.text.trim() !== "";
  const undo = liveUndo(m.data?.undo ?? null, now);

  const exportAs = async (format: ExportFormat) => {
    try {
      const res = await client.exportMemory(format);
      const blob = await res.blob();
      await saveBlob(exportFileName(res.headers.get("content-disposition"), format, new Date()), blob);
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };

  const importText = async (text: string) => {
    const json = readImport(text);
    if (!json) {
      app.toast(t("memory.importBad"), "error");
      return;
    }
    await m.run("import", () => client.importMemory(json), (answer) => {
      const a = (answer ?? {}) as { facts?: unknown; skills?: unknown };
      return t("memory.imported", { facts: typeof a.facts === "number" ? a.facts : 0, skills: typeof a.skills === "number" ? a.skills : 0 });
    });
  };
  const pickImport = () => {
    const host = getHost();
    if (host.pickFiles) {
      host.pickFiles({ accept: [".json"], multiple: false }).then(
        async (files) => {
          if (files[0]) await importText(await files[0].blob.text());
        },
        (err: unknown) => app.toast(errorMessage(err), "error"),
      );
      return;
    }
    fileInput.current?.click();
  };

  const onNode = async (node: MemoryNode, action: NodeAction) => {
    if (action === "add") setDialog({ kind: "add", path: node.path });
    else if (action === "summary") setDialog({ kind: "summary", node });
    else if (action === "move") setDialog({ kind: "moveNode", node });
    else if (action === "merge") setDialog({ kind: "merge", node });
    else {
      const { facts, tree: below } = deleteExtent(node);
      const body = [t("memory.deleteNodeBody", { count: facts }), below ? t("memory.deleteNodeTree") : ""].filter(Boolean).join(" ");
      if (!(await confirmDialog({ title: t("memory.deleteNodeTitle", { name: lastPiece(node.path) }), body, confirmLabel: t("memory.deleteNode"), danger: true }))) return;
      await m.run(`node:${node.path}`, () => client.deleteMemoryNode(node.path), t("memory.nodeDeleted"));
    }
  };
  const onFact = (path: string, fact: Fact, action: FactAction) => {
    if (action === "move") setDialog({ kind: "moveFact", path, fact });
    else if (action === "privacy") setDialog({ kind: "privacy", path, text: fact.text });
    else m.deleteFact(path, fact);
  };
  const onEdit = async (path: string, fact: Fact, typed: string) => {
    const text = editedFact(fact.text, typed);
    if (text === null) return true;
    return m.run(`edit:${path}:${fact.text}`, () => client.editMemoryFact(path, fact.text, text), t("saved"));
  };

  const privacyFact = dialog?.kind === "privacy" ? allNodes(tree).find((n) => n.path === dialog.path)?.facts.find((f) => f.text === dialog.text) : undefined;

  return (
    <div className={styles.memory} data-memory-state="ready">
      <div className={styles.toolbar}>
        <SearchField
          className={styles.searchBox}
          label={t("memory.search")}
          clearLabel={t("clearSearch")}
          placeholder={t("memory.searchPlaceholder")}
          value={m.search.text}
          onChange={m.type}
          data-memory-search=""
        />
        <div className={styles.toolbarActions}>
          <Button variant="primary" onClick={() => setDialog({ kind: "add", path: null })} data-add-fact="">
            <AppIcon name="plus" size={16} />
            {t("memory.addFact")}
          </Button>
          <IconButton ref={menuButton} label={t("more")} aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((o) => !o)} data-memory-menu="">
            <AppIcon name="more" size={18} />
          </IconButton>
        </div>
        <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={menuButton} placement="bottom-end" label={t("more")}>
          <MenuGroup>
            <MenuItem icon={<AppIcon name="download" size={16} />} onSelect={() => void exportAs("md")}>
              {t("memory.exportMd")}
            </MenuItem>
            <MenuItem icon={<AppIcon name="download" size={16} />} onSelect={() => void exportAs("json")}>
              {t("memory.exportJson")}
            </MenuItem>
            <MenuItem icon={<AppIcon name="upload" size={16} />} hint={t("memory.importHint")} onSelect={pickImport}>
              {t("memory.import")}
            </MenuItem>
          </MenuGroup>
          <MenuGroup>
            <MenuItem icon={<AppIcon name="sparkle" size={16} />} hint={t("sweep.menuHint")} onSelect={() => setDialog({ kind: "review", startNow: false })}>
              {t("sweep.menu")}
            </MenuItem>
          </MenuGroup>
        </PopupMenu>
        <input
          ref={fileInput}
          type="file"
          accept=".json,application/json"
          hidden
          data-import-input=""
          onChange={(e) => {
            const file = e.currentTarget.files?.[0];
            e.currentTarget.value = "";
            if (file) void file.text().then(importText);
          }}
        />
      </div>

      {undo && (
        <Notice
          tone="warning"
          className={styles.undo}
          action={
            <Button size="sm" onClick={() => void m.run("undo", () => client.undoMemoryReset(undo.id), t("memory.undone"))} disabled={busy} data-undo-reset="">
              {t("memory.undoButton", { date: formatDate(undo.until, locale) })}
            </Button>
          }
        >
          {t("memory.undoBanner", { when: undo.at === null ? "" : ago(undo.at, now, locale) })}
        </Notice>
      )}

      <ReviewCard review={review} run={m.run} onOpen={(startNow) => setDialog({ kind: "review", startNow })} />

      {searching && (
        <div className={styles.hits} data-search-results="" aria-live="polite">
          {m.search.error ? (
            <ErrorNotice text={m.search.error} />
          ) : m.search.hits === null ? (
            <SkeletonRows count={2} />
          ) : m.search.hits.length === 0 ? (
            <p className={styles.muted}>{t("noMatch", { q: m.search.query })}</p>
          ) : (
            <ul className={styles.facts}>
              {m.search.hits.map((h) => (
                <li key={`${h.path}\n${h.text}\n${h.archived}`} className={styles.fact} data-hit={h.text}>
                  <div className={styles.factMain}>
                    <LongFact className={styles.factText} text={toSecondPerson(h.text)} />
                    <div className={styles.factMeta}>
                      <span className={styles.badge}>{h.path.split("/").join(" / ")}</span>
                      {h.archived && <span className={styles.badge}>{t("memory.archivedTag")}</span>}
                    </div>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}

      {tree.length === 0 ? (
        <EmptyState
          icon={<AppIcon name="memory" size={28} />}
          title={t("memory.emptyTitle")}
          action={
            <Button variant="primary" onClick={() => setDialog({ kind: "add", path: null })}>
              {t("memory.addFact")}
            </Button>
          }
        >
          {t("memory.empty")}
        </EmptyState>
      ) : (
        <div className={styles.tree} role="group" aria-label={t("sections")}>
          {tree.map((section) => (
            <MemorySection
              key={section.path}
              section={section}
              open={searching || !collapsed.has(section.path)}
              onToggle={(open) =>
                setCollapsed((s) => {
                  const next = new Set(s);
                  if (open) next.delete(section.path);
                  else next.add(section.path);
                  return next;
                })
              }
              onNode={(node, action) => void onNode(node, action)}
              onFact={onFact}
              onEdit={onEdit}
              titles={m.titles}
              busy={m.busy}
              canMerge={(node) => mergeTargets(tree, node.path).length > 0}
            />
          ))}
        </div>
      )}

      <Archive version={m.version} run={m.run} busy={m.busy} onRestored={openSection} />

      <section className={styles.dangerZone} aria-labelledby="memory-danger">
        <h2 id="memory-danger" className={styles.dangerTitle}>
          {t("memory.dangerTitle")}
        </h2>
        <div className={styles.dangerRow}>
          <div>
            <strong>{t("memory.resetTitle")}</strong>
            <p className={styles.muted}>{t("memory.resetHint")}</p>
          </div>
          <Button variant="danger" onClick={() => setDialog({ kind: "reset" })} data-reset="">
            {t("memory.resetButton")}
          </Button>
        </div>
      </section>

      {dialog?.kind === "add" && (
        <AddFactDialog
          paths={paths}
          at={dialog.path}
          run={m.run}
          busy={busy}
          onClose={close}
          add={async (path, text) => {
            await client.addMemoryFact(path, text);
            openSection(path);
          }}
        />
      )}
      {dialog?.kind === "summary" && <SummaryDialog node={dialog.node} run={m.run} busy={busy} onClose={close} save={(summary) => client.setMemorySummary(dialog.node.path, summary)} />}
      {dialog?.kind === "moveNode" && (
        <MoveNodeDialog
          node={dialog.node}
          targets={moveTargets(tree, dialog.node.path)}
          run={m.run}
          busy={busy}
          onClose={close}
          move={async (to) => {
            await client.moveMemoryNode(dialog.node.path, to);
            openSection(to);
          }}
        />
      )}
      {dialog?.kind === "merge" && (
        <MergeDialog
          node={dialog.node}
          targets={mergeTargets(tree, dialog.node.path)}
          run={m.run}
          busy={busy}
          onClose={close}
          merge={async (into) => {
            await client.mergeMemoryNode(dialog.node.path, into);
            openSection(into);
          }}
        />
      )}
      {dialog?.kind === "moveFact" && (
        <MoveFactDialog
          path={dialog.path}
          fact={dialog.fact}
          paths={paths}
          run={m.run}
          busy={busy}
          onClose={close}
          move={async (to) => {
            await client.moveMemoryFact(dialog.path, dialog.fact.text, to);
            openSection(to);
          }}
        />
      )}
      {dialog?.kind === "privacy" && privacyFact && (
        <PrivacyDialog
          fact={privacyFact}
          busy={busy}
          onClose={close}
          setMeta={(meta, success) => m.run(`meta:${dialog.path}`, () => client.setMemoryFactMeta(dialog.path, dialog.text, meta), success)}
        />
      )}
      {dialog?.kind === "reset" && <ResetDialog run={m.run} busy={busy} onClose={close} reset={(scope) => client.resetMemory(scope)} />}
      {dialog?.kind === "review" && <ReviewDialog review={review} run={m.run} busy={busy} startNow={dialog.startNow} onClose={close} />}
    </div>
  );
}

