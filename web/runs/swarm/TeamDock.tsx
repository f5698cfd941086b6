// The team dock below the composer: the helper tree, or on a narrow screen one summary button
// that opens the tree in a dialog. Rows open a helper; the keys move as in any tree.

import { useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type RefObject } from "react";
import { useTranslations } from "../../core/i18n";
import { isTerminal } from "../../core/schemas/swarm";
import { Modal, ShowMore, cx, useBounded } from "../../kit";
import { activityText, devicePlatform } from "./labels";
import { OsIcon } from "../../kit/icons/os";
import { EARLIER_KEY, swarmTreeKeyNav, visibleRows, type SwarmTree, type TreeNode } from "./tree";
import styles from "./ChatHelpers.module.css";

export const NARROW_QUERY = "(max-width: 640px)";

function subscribeNarrow(fn: () => void): () => void {
  if (typeof matchMedia !== "function") return () => {};
  const query = matchMedia(NARROW_QUERY);
  query.addEventListener("change", fn);
  return () => query.removeEventListener("change", fn);
}

export const useNarrow = (): boolean => useSyncExternalStore(subscribeNarrow, () => typeof matchMedia === "function" && matchMedia(NARROW_QUERY).matches);

export interface TeamDockProps {
  tree: SwarmTree;
  /** The user's devices, for the icon of the one a helper runs on. */
  devices?: readonly { id: string; name?: string | null; platform?: string | null; os?: string | null }[];
  focus: string | null;
  treeRef: RefObject<HTMLUListElement | null>;
  onOpen(key: string): void;
  /** Up from the first row: back to the composer. */
  onLeave(): void;
}

export function TeamDock(props: TeamDockProps) {
  const t = useTranslations("app.swarm");
  const narrow = useNarrow();
  const [dialog, setDialog] = useState(false);
  const { tree } = props;
  if (tree.size === 0) return null;
  const helpers = Object.values(tree.nodes).filter((n) => n.memberId !== null);
  const needing = helpers.filter((n) => n.needs.length > 0).length;
  const unfinished = helpers.filter((n) => n.status === "failed" || n.status === "stopped" || n.status === "interrupted").length;
  const only = helpers.length === 1 ? helpers[0] : null;
  const summary = only ? only.name : t("working", { count: tree.size, working: tree.active });
  if (narrow) {
    return (
      <div className={styles.list} data-helper-list="" data-narrow="">
        <button type="button" className={styles.summary} onClick={() => setDialog(true)} data-team-summary="">
          <span className={styles.name}>{summary}</span>
          {needing > 0 && <span className={styles.badge}>{needing === 1 && only ? t("needsYou") : t("needCount", { count: needing })}</span>}
          {unfinished > 0 && <span className={cx(styles.badge, styles.badgeQuiet)}>{t("unfinished", { count: unfinished })}</span>}
        </button>
        <Modal open={dialog} onClose={() => setDialog(false)} title={t("listLabel")}>
          <HelperTree
            {...props}
            onOpen={(key) => {
              setDialog(false);
              props.onOpen(key);
            }}
          />
        </Modal>
      </div>
    );
  }
  return (
    <nav className={styles.list} aria-label={t("listLabel")} data-helper-list="">
      <p className={styles.listTitle}>{summary}</p>
      <HelperTree {...props} />
    </nav>
  );
}

const osIconOf = (p: ReturnType<typeof devicePlatform>) => (p === "phone" ? "other" : p);

/** The helpers as a tree; the chat's own agent is the page around it, so its row is left out. */
export function HelperTree({ tree, devices = [], focus, treeRef, onOpen, onLeave }: TeamDockProps) {
  const t = useTranslations("app.swarm");
  const [closed, setClosed] = useState<ReadonlySet<string>>(() => new Set([EARLIER_KEY]));
  const open = useMemo(() => new Set(Object.keys(tree.nodes).filter((k) => !closed.has(k))), [tree, closed]);
  const all = useMemo(() => visibleRows(tree, open).filter((r) => r.key !== tree.root.key), [tree, open]);
  // A team of many helpers shows a page of them at a time.
  const { shown: rows, rest, more } = useBounded(all);
  const [current, setCurrent] = useState<string | null>(null);
  const own = useRef<HTMLUListElement>(null);
  const list = treeRef ?? own;
  const tabStop = current && rows.some((r) => r.key === current) ? current : (rows[0]?.key ?? null);

  const focusRow = (key: string) => {
    setCurrent(key);
    list.current?.querySelector<HTMLElement>(`[data-tree-key="${CSS.escape(key)}"]`)?.focus();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLUListElement>) => {
    const key = (e.target as HTMLElement).closest<HTMLElement>("[data-tree-key]")?.dataset.treeKey;
    if (!key) return;
    if (e.key === "Escape") {
      e.preventDefault();
      onLeave();
      return;
    }
    const rtl = getComputedStyle(e.currentTarget).direction === "rtl";
    const move = swarmTreeKeyNav(rows, key, e.key, rtl);
    if (!move) return;
    e.preventDefault();
    if ("focus" in move) focusRow(move.focus);
    else if ("leave" in move) onLeave();
    else if ("activate" in move) activate(move.activate);
    else if ("open" in move) setClosed((c) => new Set([...c].filter((k) => k !== move.open)));
    else if ("close" in move) setClosed((c) => new Set([...c, move.close]));
  };
  const activate = (key: string) => {
    const node = tree.nodes[key];
    if (!node) return;
    if (node.memberId) onOpen(key);
    else setClosed((c) => (c.has(key) ? new Set([...c].filter((k) => k !== key)) : new Set([...c, key])));
  };

  return (
    <>
      <ul ref={list} role="tree" aria-label={t("listLabel")} className={styles.tree} onKeyDown={onKeyDown}>
        {rows.map((r) => {
          const n = tree.nodes[r.key] as TreeNode;
          const needs = n.needs.length + (r.open ? 0 : n.needsBelow);
          const over = isTerminal(n.status);
          return (
            <li
              key={r.key}
              role="treeitem"
              aria-level={n.depth}
              aria-expanded={r.hasChildren ? r.open : undefined}
              aria-selected={focus === r.key}
              aria-current={focus === r.key ? "true" : undefined}
              tabIndex={tabStop === r.key ? 0 : -1}
              className={cx(styles.row, focus === r.key && styles.picked)}
              data-depth={Math.min(n.depth, 5)}
              data-tree-key={r.key}
              data-helper={n.memberId ? r.key : undefined}
              data-status={n.status}
              data-needs={needs || undefined}
              onClick={() => activate(r.key)}
              onFocus={() => setCurrent(r.key)}
            >
              <span className={cx(styles.dot, styles[`dot_${needs > 0 ? "needs" : over ? "over" : "working"}`])} aria-hidden="true" />
              {n.memberId && n.node && <OsIcon os={osIconOf(devicePlatform(n.node, devices))} size={12} className={styles.device} />}
              <span className={styles.name}>{n.kind === "earlier" ? t("earlier") : n.name}</span>
              <span className={styles.state}>{needs > 0 ? t("needCount", { count: needs }) : !over && n.activity ? activityText(n, t) : t(`status.${n.status}`)}</span>
            </li>
          );
        })}
      </ul>
      <ShowMore rest={rest} onMore={more} />
    </>
  );
}
