// The chat's side panel: a strip of its sections, the one in front, a handle to resize it, and
// the live tabs of the agent's browser. The sections other areas draw (activity, files, notes,
// web pages, the browser's replay) plug in with `registerDockSection`; until then their place is an
// empty, named slot.

import { createElement, Suspense, useEffect, useRef, useState, type ComponentType, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { LiveGlyph, type LiveGlyphName } from "../../kit/icons/live";
import { ToolIcon } from "../../kit/icons/tool";
import { Button, IconButton } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { useEscape } from "../../kit/escape";
import { MenuItem, PopupMenu } from "../../kit/menu";
import { stepSummary } from "../tools";
import { BROWSER_HANDOFF } from "../helpers/live-browser";
import { useLiveBrowser, type LiveBrowser, type LiveBrowserClient, type LiveTab } from "./live";
import { useDock, useWorkspace, type DockSend } from "./provider";
import { WIDTH_MAX, WIDTH_MIN, dockVisible, type Panel, type PanelKind } from "./state";
import { COLUMN_LINGER_MS, SHEET_UNMOUNT_MS, hostOf, panelLayout, sheetCloses, sheetOffset } from "./sections/logic";
import styles from "./dock.module.css";
import { imageSrc } from "../../content/markdown/image-src";

export interface DockSectionProps {
  panel: Panel;
  browser: LiveBrowser;
}

const sections = new Map<PanelKind, ComponentType<DockSectionProps>>();

/** Lets an area draw the sections of one kind (the browser's replay, activity, files, notes, web pages). */
export function registerDockSection(kind: PanelKind, view: ComponentType<DockSectionProps>): void {
  sections.set(kind, view);
}

const KIND_GLYPH: Readonly<Record<PanelKind, LiveGlyphName>> = {
  browser: "globe",
  activity: "activity",
  files: "folder",
  notes: "notes",
  web: "web",
  tool: "wrench",
};

const RESIZE_STEP_PX = 20;

/** The chat's text sender by default: one message through the chat stream, its answer not followed here. */
function defaultSend(client: { chat: (id: string, text: string, onEvent: () => void) => Promise<void> }): DockSend {
  return (sessionId, text) => client.chat(sessionId, text, () => {});
}

export function SidePanel() {
  const dock = useDock();
  const layout = useWorkspace();
  const app = useApp();
  const t = useTranslations("app.dock");
  const tb = useTranslations("app.browser");
  const send = layout.send ?? defaultSend(app.client as never);
  const browser = useLiveBrowser({
    client: app.client as unknown as LiveBrowserClient,
    sessionId: dock.feed.sessionId,
    streaming: dock.feed.streaming,
    panelOpen: dock.open && dock.activeId === "browser",
    doneText: tb("doneMessage"),
    send,
    onHandoff: () => {
      dock.show("browser");
      // The tab itself now says what to do, so the chat's sign-in notice can go.
      window.dispatchEvent(new Event(BROWSER_HANDOFF));
    },
  });
  const hasBrowser = dock.panels.some((p) => p.kind === "browser");
  const wantsBrowser = browser.showing && browser.tabs.some((tab) => !tab.closed) && !hasBrowser;
  const show = dock.show;
  // Open tabs of the agent's browser bring in the browser section (without opening the panel).
  useEffect(() => {
    if (wantsBrowser) show("browser", { open: false });
  }, [wantsBrowser, show]);

  const visible = dock.open && dockVisible(dock.panels, dock.feed.streaming);
  const windowWidth = useWindowWidth();
  const place = panelLayout(windowWidth, layout.width);
  const sheet = place.mode === "sheet";
  // The panel stays a moment after closing, so it can slide away with what it showed.
  const mounted = useLinger(visible, sheet ? SHEET_UNMOUNT_MS : COLUMN_LINGER_MS);
  const [shownPanels, setShownPanels] = useState({ panels: dock.panels, activeId: dock.activeId });
  if (visible && (shownPanels.panels !== dock.panels || shownPanels.activeId !== dock.activeId)) setShownPanels({ panels: dock.panels, activeId: dock.activeId });
  // The tab in front is always in view, however many there are.
  const strip = useRef<HTMLDivElement>(null);
  useEffect(() => {
    strip.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [dock.activeId, mounted]);
  if (!mounted) return null;
  const panels = visible ? dock.panels : shownPanels.panels;
  const activeId = visible ? dock.activeId : shownPanels.activeId;
  const active = panels.find((p) => p.id === activeId) ?? null;
  const Section = active ? sections.get(active.kind) : undefined;
  const browsing = dock.feed.streaming && browser.tabs.some((tab) => !tab.closed && (tab.busy || tab.loading));

  const onTabKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (!step || !panels.length) return;
    e.preventDefault();
    const at = panels.findIndex((p) => p.id === activeId);
    const next = panels[(at + step + panels.length) % panels.length]!;
    dock.activate(next.id);
    e.currentTarget.querySelector<HTMLElement>(`[data-dock-panel="${CSS.escape(next.id)}"] [role="tab"]`)?.focus();
  };

  const content = (
    <>
      <header className={styles.head}>
        <div ref={strip} className={styles.strip} role="tablist" aria-label={t("sections")} onKeyDown={onTabKey}>
          {panels.map((p) => (
            <div key={p.id} className={cx(styles.tab, p.id === activeId && styles.tabActive)} data-dock-panel={p.id} data-pinned={p.pinned || undefined}>
              <button type="button" role="tab" aria-selected={p.id === activeId} tabIndex={p.id === activeId ? 0 : -1} className={styles.tabButton} title={panelTitle(p, t)} onClick={() => dock.activate(p.id)}>
                <LiveGlyph name={KIND_GLYPH[p.kind]} className={styles.tabIcon} />
                <span className={styles.tabTitle}>{panelTitle(p, t)}</span>
                {p.kind === "browser" && browsing && <span className={styles.liveDot} role="img" aria-label={t("live")} />}
              </button>
              {p.kind !== "browser" && p.id === activeId && (
                <button type="button" className={cx(styles.tabAction, p.pinned && styles.on)} aria-pressed={p.pinned} aria-label={p.pinned ? t("unpin") : t("pin")} title={p.pinned ? t("pinned") : t("pinHint")} onClick={() => dock.setPinned(p.id, !p.pinned)}>
                  <LiveGlyph name="pin" />
                </button>
              )}
              <button type="button" className={styles.tabAction} aria-label={t("closeSection")} title={t("closeSection")} onClick={() => dock.close(p.id)}>
                <LiveGlyph name="x" />
              </button>
            </div>
          ))}
        </div>
        <div className={styles.headActions}>
          <AddPanel />
          <IconButton size="sm" label={t("follow")} title={t("follow")} aria-pressed={dock.follow} className={cx(dock.follow && styles.on)} onClick={() => dock.setFollow(!dock.follow)}>
            <LiveGlyph name="follow" />
          </IconButton>
          <IconButton size="sm" label={t("hide")} title={t("hide")} onClick={() => dock.setOpen(false)} data-dock-hide="">
            <LiveGlyph name="panel-right" />
          </IconButton>
        </div>
      </header>
      <div className={styles.body} role="tabpanel" data-dock-active={active?.kind ?? ""}>
        {active?.kind === "browser" && browser.tabs.length > 0 && <LiveTabs browser={browser} streaming={dock.feed.streaming} />}
        {active && Section ? (
          <div className={styles.section}>
            <Suspense fallback={null}>{createElement(Section, { panel: active, browser })}</Suspense>
          </div>
        ) : active?.kind === "browser" ? (
          browser.tabs.length ? null : <LiveTabs browser={browser} streaming={dock.feed.streaming} />
        ) : active?.kind === "tool" ? (
          <PinnedTool panel={active} />
        ) : active ? (
          <div className={styles.slot} data-dock-slot={active.kind} />
        ) : (
          <p className={styles.emptyText} data-dock-slot="empty">{t("empty")}</p>
        )}
      </div>
    </>
  );

  if (sheet) return <Sheet open={visible} onClose={() => dock.setOpen(false)} label={t("label")}>{content}</Sheet>;
  return (
    <aside className={cx(styles.dock, !visible && styles.closing)} aria-label={t("label")} data-dock="" data-layout="column" style={{ width: place.width }}>
      <ResizeHandle />
      {content}
    </aside>
  );
}

/** The window's width, followed as it changes. */
function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return width;
}

/** True while `on`, and for `ms` after it turns false. */
function useLinger(on: boolean, ms: number): boolean {
  const [late, setLate] = useState(on);
  if (on && !late) setLate(true);
  useEffect(() => {
    if (on) return;
    const timer = setTimeout(() => setLate(false), ms);
    return () => clearTimeout(timer);
  }, [on, ms]);
  return on || late;
}

/** "Add a panel": the sections not open yet, and the follow switch. */
function AddPanel() {
  const t = useTranslations("app.dock");
  const dock = useDock();
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const has = (kind: PanelKind) => dock.panels.some((p) => p.kind === kind);
  const kinds = (["browser", "activity", "files", "notes", "web"] as const).filter((k) => k === "web" || !has(k));
  return (
    <>
      <IconButton ref={button} size="sm" label={t("add")} title={t("add")} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)} data-dock-add="">
        <LiveGlyph name="plus" />
      </IconButton>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="bottom-end" label={t("add")}>
        {kinds.map((k) => (
          <MenuItem key={k} icon={<LiveGlyph name={KIND_GLYPH[k]} />} onSelect={() => dock.show(k)}>
            <span data-add-kind={k}>{t(`titles.${k}`)}</span>
          </MenuItem>
        ))}
        <MenuItem checked={dock.follow} keepOpen hint={t("followHint")} onSelect={() => dock.setFollow(!dock.follow)}>
          {t("followLabel")}
        </MenuItem>
      </PopupMenu>
    </>
  );
}

/**
 * The panel on narrow windows: a modal sheet from the bottom. Escape or the scrim closes it, as
 * does dragging its grab bar down far or fast; the page behind stays still and gets the focus back.
 */
function Sheet({ open, onClose, label, children }: { open: boolean; onClose: () => void; label: string; children: ReactNode }) {
  const t = useTranslations("app.dock");
  const box = useRef<HTMLElement>(null);
  const drag = useRef<{ y: number; at: number } | null>(null);
  const [offset, setOffset] = useState(0);
  useEscape(open, onClose);

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    box.current?.focus();
    return () => {
      document.body.style.overflow = overflow;
      before?.focus?.();
    };
  }, [open]);

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    drag.current = { y: e.clientY, at: e.timeStamp };
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current) setOffset(sheetOffset(e.clientY - drag.current.y));
  };
  const onUp = (e: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    drag.current = null;
    setOffset(0);
    if (start && sheetCloses(e.clientY - start.y, box.current?.offsetHeight ?? 0, e.timeStamp - start.at)) onClose();
  };
  return (
    <div className={cx(styles.sheetLayer, !open && styles.closing)} data-layout="sheet">
      <button type="button" className={styles.scrim} aria-label={t("scrim")} tabIndex={-1} onClick={onClose} />
      <aside ref={box} className={styles.sheet} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} data-dock="" style={offset ? { transform: `translateY(${offset}px)` } : undefined}>
        <div className={styles.grab} role="presentation" title={t("grab")} onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp} data-sheet-grab="">
          <span className={styles.grabBar} />
        </div>
        {children}
      </aside>
    </div>
  );
}

function panelTitle(p: Panel, t: (key: string) => string): string {
  return p.title || t(`titles.${p.kind}`);
}

function ResizeHandle() {
  const layout = useWorkspace();
  const t = useTranslations("app.dock");
  const start = useRef<{ x: number; width: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    start.current = { x: e.clientX, width: layout.width };
    e.currentTarget.setPointerCapture(e.pointerId);
    setDragging(true);
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (start.current) layout.setWidth(start.current.width + (start.current.x - e.clientX));
  };
  const onUp = () => {
    start.current = null;
    setDragging(false);
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "ArrowLeft") layout.setWidth(layout.width + RESIZE_STEP_PX);
    else if (e.key === "ArrowRight") layout.setWidth(layout.width - RESIZE_STEP_PX);
    else return;
    e.preventDefault();
  };
  return (
    <div
      className={cx(styles.resize, dragging && styles.dragging)}
      role="separator"
      aria-orientation="vertical"
      aria-label={t("resize")}
      aria-valuemin={WIDTH_MIN}
      aria-valuemax={WIDTH_MAX}
      aria-valuenow={layout.width}
      tabIndex={0}
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={onUp}
      onPointerCancel={onUp}
      onKeyDown={onKey}
    />
  );
}


/** The agent's open pages: the one in front large, the others below, hand-overs first. */
function LiveTabs({ browser, streaming }: { browser: LiveBrowser; streaming: boolean }) {
  const t = useTranslations("app.dock.browser");
  const tb = useTranslations("app.browser");
  const focus = browser.focus;
  if (!browser.tabs.length) {
    return (
      <div className={styles.empty} data-live-tabs="empty">
        <LiveGlyph name="globe" className={styles.emptyIcon} />
        <p>{streaming ? t("starting") : t("none")}</p>
      </div>
    );
  }
  return (
    <div className={styles.live} data-live-tabs="">
      {focus && (
        <figure className={styles.front} data-front-tab={focus.id}>
          {browser.pictures[focus.id] ? <img src={browser.pictures[focus.id]} alt={t("picture", { title: focus.title || hostOf(focus.url) })} /> : <div className={styles.noPicture}><LiveGlyph name="globe" /></div>}
          <figcaption>{focus.title || hostOf(focus.url)}</figcaption>
        </figure>
      )}
      <ul className={styles.tabs}>
        {browser.tabs.map((tab) => (
          <LiveTabRow key={tab.id} tab={tab} front={tab.id === focus?.id} browser={browser} doneLabel={tb("done")} t={t} />
        ))}
      </ul>
      {browser.doneWaiting && <p className={styles.waiting} role="status">{t("doneWaiting")}</p>}
    </div>
  );
}

function LiveTabRow({ tab, front, browser, doneLabel, t }: { tab: LiveTab; front: boolean; browser: LiveBrowser; doneLabel: string; t: (key: string, params?: Record<string, unknown>) => string }) {
  const [busy, setBusy] = useState(false);
  const state = tab.closed ? "closed" : tab.handoff ? "handoff" : tab.busy || tab.loading ? "busy" : "idle";
  return (
    <li className={cx(styles.tabRow, front && styles.tabFront)} data-live-tab={tab.id} data-state={state}>
      <button type="button" className={styles.tabMain} onClick={() => browser.choose(tab.id)} aria-current={front || undefined}>
        <span className={styles.favicon} aria-hidden="true">
          <LiveGlyph name={tab.handoff ? "alert" : "globe"} />
        </span>
        <span className={styles.tabText}>
          <span className={styles.tabName}>{tab.title || hostOf(tab.url) || t("untitled")}</span>
          <span className={styles.tabUrl}>{tab.closed ? t("closed") : tab.busy || tab.loading ? t("working") : hostOf(tab.url)}</span>
        </span>
      </button>
      {tab.handoff && !tab.closed && (
        <div className={styles.handoff}>
          <p>{tab.handoff.message || t("handoff")}</p>
          <Button
            size="sm"
            variant="primary"
            disabled={busy}
            data-done-tab={tab.id}
            onClick={() => {
              setBusy(true);
              void browser.done(tab).finally(() => setBusy(false));
            }}
          >
            {doneLabel}
          </Button>
        </div>
      )}
      <IconButton size="sm" label={t("dismiss")} className={styles.dismiss} onClick={() => browser.dismiss(tab)}>
        <LiveGlyph name="x" />
      </IconButton>
    </li>
  );
}

/** A pinned step as it was when pinned (typed secrets masked before it was kept). */
function PinnedTool({ panel }: { panel: Panel }) {
  const t = useTranslations("app.dock");
  const call = panel.snapshot;
  if (!call) return <div className={styles.empty}>{t("toolGone")}</div>;
  const d = stepSummary(call.name, call.args, call.preview);
  const result = call.result;
  const image = imageSrc(result?.images[result.images.length - 1]);
  return (
    <div className={styles.tool} data-pinned-tool={call.id}>
      <div className={styles.toolHead}>
        <ToolIcon name={d.icon} className={styles.toolIcon} />
        <span className={styles.toolLabel}>{call.status === "running" ? d.running : d.done}</span>
        {d.target && <span className={styles.toolTarget}>{d.target}</span>}
      </div>
      {image && <img className={styles.toolImage} src={image} alt="" />}
      {result?.text && <pre className={styles.toolText}>{result.text}</pre>}
    </div>
  );
}

/** The chat header's button that shows or hides the side panel. */
export function DockToggle({ className }: { className?: string }) {
  const dock = useDock();
  const t = useTranslations("app.dock");
  if (!dockVisible(dock.panels, dock.feed.streaming)) return null;
  return (
    <IconButton label={dock.open ? t("hide") : t("show")} aria-pressed={dock.open} className={className} onClick={dock.toggle} data-dock-toggle="">
      <LiveGlyph name="panel-right" />
    </IconButton>
  );
}
