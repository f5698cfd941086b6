// The chat's side panel: a strip of its sections, the one in front, a handle to resize it, and
// the live tabs of the agent's browser. The sections other areas draw (activity, files, notes,
// web pages, the browser's replay) plug in with `registerDockSection`; until then their place is an
// empty, named slot.

import { createElement, useEffect, useRef, useState, type ComponentType, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { LiveGlyph, type LiveGlyphName } from "../../kit/icons/live";
import { ToolIcon } from "../../kit/icons/tool";
import { Button, IconButton } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { stepSummary } from "../tools";
import { BROWSER_HANDOFF } from "../helpers/live-browser";
import { useLiveBrowser, type LiveBrowser, type LiveBrowserClient, type LiveTab } from "./live";
import { useDock, useWorkspace, type DockSend } from "./provider";
import { WIDTH_MAX, WIDTH_MIN, dockVisible, type Panel, type PanelKind } from "./state";
import styles from "./dock.module.css";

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

  if (!dock.open || !dockVisible(dock.panels, dock.feed.streaming)) return null;
  const active = dock.panels.find((p) => p.id === dock.activeId) ?? null;
  const Section = active ? sections.get(active.kind) : undefined;
  return (
    <aside className={styles.dock} aria-label={t("label")} data-dock="" style={{ width: layout.width }}>
      <ResizeHandle />
      <header className={styles.head}>
        <div className={styles.strip} role="tablist" aria-label={t("sections")}>
          {dock.panels.map((p) => (
            <div key={p.id} className={cx(styles.tab, p.id === dock.activeId && styles.tabActive)} data-dock-panel={p.id} data-pinned={p.pinned || undefined}>
              <button type="button" role="tab" aria-selected={p.id === dock.activeId} className={styles.tabButton} title={panelTitle(p, t)} onClick={() => dock.activate(p.id)}>
                <LiveGlyph name={KIND_GLYPH[p.kind]} className={styles.tabIcon} />
                <span className={styles.tabTitle}>{panelTitle(p, t)}</span>
              </button>
              {p.kind !== "browser" && (
                <button type="button" className={cx(styles.tabAction, p.pinned && styles.on)} aria-pressed={p.pinned} aria-label={p.pinned ? t("unpin") : t("pin")} title={p.pinned ? t("unpin") : t("pin")} onClick={() => dock.setPinned(p.id, !p.pinned)}>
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
          <IconButton size="sm" label={t("follow")} title={t("follow")} aria-pressed={dock.follow} className={cx(dock.follow && styles.on)} onClick={() => dock.setFollow(!dock.follow)}>
            <LiveGlyph name="follow" />
          </IconButton>
          <IconButton size="sm" label={t("hide")} title={t("hide")} onClick={() => dock.setOpen(false)} data-dock-hide="">
            <LiveGlyph name="panel-right" />
          </IconButton>
        </div>
      </header>
      <div className={styles.body} role="tabpanel" data-dock-active={active?.kind ?? ""}>
        {active && Section ? (
          createElement(Section, { panel: active, browser })
        ) : active?.kind === "browser" ? (
          <LiveTabs browser={browser} streaming={dock.feed.streaming} />
        ) : active?.kind === "tool" ? (
          <PinnedTool panel={active} />
        ) : (
          <div className={styles.slot} data-dock-slot={active?.kind ?? "empty"} />
        )}
      </div>
    </aside>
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

const hostOf = (url: string) => {
  try {
    return new URL(url).host.replace(/^www\./, "");
  } catch {
    return url;
  }
};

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
  const image = result?.images[result.images.length - 1];
  return (
    <div className={styles.tool} data-pinned-tool={call.id}>
      <div className={styles.toolHead}>
        <ToolIcon name={d.icon} className={styles.toolIcon} />
        <span className={styles.toolLabel}>{call.status === "running" ? d.running : d.done}</span>
        {d.target && <span className={styles.toolTarget}>{d.target}</span>}
      </div>
      {image && <img className={styles.toolImage} src={image.startsWith("data:") || image.startsWith("http") ? image : `data:image/png;base64,${image}`} alt="" />}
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
