// The frame every signed-in page sits in: skip link, navigation rail, sidebar, the banners in
// their order, the page bar, the page, the toasts and the application-wide dialogs.

import { lazy, Suspense, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { NAV_STOPPED } from "../../core/router/nav";
import { Link, usePathname, useRouter, useSearchParams } from "../../core/router/router";
import { ErrorBoundary } from "../crash/ErrorBoundary";
import { SidebarContent, SidebarToggle } from "../../kit/sidebar";
import { useDocumentTitle } from "../../kit/title";
import { AppIcon } from "../../kit/icons/app";
import { QuarnMark } from "../../kit/icons/marks";
import { Button, IconButton } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { NoticePlace } from "../../kit/notice-place";
import { PopupMenu, MenuItem, MenuGroup } from "../../kit/menu";
import { getTheme, onThemeChoice, setTheme, type ThemeChoice } from "../../kit/theme";
import { cx } from "../../kit/cx";
import { CredentialDialog } from "../../kit/dialogs/CredentialDialog";
import { extensionConnected, savedSites } from "../../kit/dialogs/site-login-help";
import { EmailConfirmBanner } from "../../kit/dialogs/EmailConfirm";
import { EngineChoiceDialog } from "../../kit/dialogs/EngineChoice";
import { PasswordDialog } from "../../kit/dialogs/PasswordDialog";
import { ProblemReportDialog } from "../../kit/dialogs/ProblemReport";
import { PaymentsBanner } from "../../account/payments/pending/PaymentsBanner";
import { ClassInvitesBanner } from "../../learning/invites/ClassInvitesBanner";
import { isPlainObject } from "../../core/guards";
import { DockArea, DockFrame } from "../../conversation/dock/FrameDock";
import "./dock-sections";
import { SidebarContext, useApp, type SidebarState } from "../../core/session/context";
import { hasOrganisation, hasOrgFlag, loadCurrentOrg, useCurrentOrg, usePendingInvites } from "../../work";
import { RAIL_ITEMS, currentRailItem, initialSidebarOpen, isChatPage, rememberSidebar, sidebarPanel, WIDE_MIN_PX } from "./logic";
import { Toasts } from "./Toasts";
import { InstanceGate, useGateMode } from "../../conversation/gate/Gate";
import { AppPalette } from "../../code";
import { TooltipLayer } from "./Tooltips";
import type { ToastStore } from "../../core/session/toasts";
import banner from "../../kit/banner.module.css";
import styles from "./app.module.css";

// The chat list of the pages that bring no sidebar of their own: the chat page's own list, in
// the part the chat page shares, so the frame's first paint does not carry it.
const FrameChatList = lazy(() => import("../../conversation/chats").then((m) => ({ default: m.ChatList })));

// The file viewer's host: out of the first paint, and the viewer itself loads on first use.
const PreviewHost = lazy(() => import("../../content/preview/PreviewHost").then((m) => ({ default: m.PreviewHost })));

/** The reconnecting banner waits this long, so short drops do not flash it. */
export const RECONNECTING_AFTER_MS = 2_500;

export interface FrameProps {
  toasts: ToastStore;
  reportOpen: boolean;
  onReportClose: () => void;
  password: { open: boolean; reason: string | null };
  onPasswordClose: () => void;
  children?: ReactNode;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function useWide(): boolean {
  const query = `(min-width: ${WIDE_MIN_PX}px)`;
  const [wide, setWide] = useState(() => typeof matchMedia !== "function" || matchMedia(query).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const list = matchMedia(query);
    const changed = () => setWide(list.matches);
    changed();
    list.addEventListener("change", changed);
    return () => list.removeEventListener("change", changed);
  }, [query]);
  return wide;
}

export function Frame({ toasts, reportOpen, onReportClose, password, onPasswordClose, children }: FrameProps) {
  const app = useApp();
  const t = useTranslations("app.frame");
  const pathname = usePathname();
  const query = useSearchParams();
  const router = useRouter();
  const win = getHost().windows;
  const wide = useWide();
  // A wide screen's column keeps its state; a narrow screen's overlay starts closed.
  const [columnOpen, setColumnOpen] = useState(() => initialSidebarOpen(win, storage()));
  const [overlayOpen, setOverlayOpen] = useState(false);
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  const [search, setSearch] = useState("");
  const open = wide ? columnOpen : overlayOpen;
  const hideButton = useRef<HTMLButtonElement>(null);

  const setOpen = (next: boolean) => {
    if (wide) {
      setColumnOpen(next);
      rememberSidebar(next, win, storage());
      if (next) requestAnimationFrame(() => hideButton.current?.focus());
    } else setOverlayOpen(next);
  };

  // The overlay closes on every route or query change.
  const address = pathname + "?" + query.toString();
  const [openedAt, setOpenedAt] = useState(address);
  if (openedAt !== address) {
    setOpenedAt(address);
    setOverlayOpen(false);
  }

  // A page that refused to navigate says why.
  useEffect(() => {
    const stopped = (e: Event) => {
      const offline = (e as CustomEvent<{ offline?: boolean }>).detail?.offline ?? (typeof navigator !== "undefined" && !navigator.onLine);
      app.toast(t(offline ? "navStopped.offline" : "navStopped.unreachable"), "error", { key: "nav-stopped" });
    };
    window.addEventListener(NAV_STOPPED, stopped);
    return () => window.removeEventListener(NAV_STOPPED, stopped);
  }, [app, t]);

  // On the code panel, Cmd or Ctrl+O adds a project.
  const panel = sidebarPanel(pathname);
  useEffect(() => {
    if (panel !== "code") return;
    const key = (e: KeyboardEvent) => {
      // With Shift it is a new chat instead.
      if ((e.metaKey || e.ctrlKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "o") {
        e.preventDefault();
        router.push("/app/code?add=1");
      }
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [panel, router]);

  const sidebar: SidebarState = { open, desktop: wide, setOpen, slot, search, setSearch };
  const body = (
    <SidebarBody panel={panel} search={search} onSearch={setSearch} slotRef={setSlot} onClose={() => setOpen(false)} closeLabel={wide ? t("sidebar.hide") : t("sidebar.close")} buttonRef={hideButton} />
  );
  const user = app.user;
  const email = typeof user?.email === "string" ? user.email : "";
  const gate = useGateMode();
  const siteLoginHelp = useSiteLoginHelp();
  const engineNeedsChoice = isPlainObject(app.engine) && app.engine.needsChoice === true;

  return (
    <SidebarContext.Provider value={sidebar}>
      <DockFrame>
      <div className={styles.app} data-frame="app" data-sidebar={open ? "open" : "closed"} data-wide={wide || undefined}>
        <a className={styles.skip} href="#app-main" onClick={(e) => {
          e.preventDefault();
          document.getElementById("app-main")?.focus();
        }}>
          {t("skip")}
        </a>
        <TooltipLayer />
        <Rail pathname={pathname} />
        {wide && open && (
          <aside className={styles.sidebar} aria-label={t("sidebar.label")} data-panel={panel}>
            {body}
          </aside>
        )}
        {!wide && (
          <Modal open={overlayOpen} onClose={() => setOverlayOpen(false)} bare label={t("sidebar.label")} className={styles.sidebarOverlay}>
            <aside className={styles.sidebarSheet} aria-label={t("sidebar.label")} data-panel={panel} data-sidebar-overlay="">
              {body}
            </aside>
          </Modal>
        )}
        <main id="app-main" className={styles.main} tabIndex={-1}>
          <ErrorBoundary name="payments-banner" fallback={null}>
            <PaymentsBanner />
          </ErrorBoundary>
          {user && email && user.emailVerified === false && (
            <ErrorBoundary name="email-banner" fallback={null}>
              <EmailConfirmBanner email={email} client={app.client} toast={app.toast} onConfirmed={() => app.setUser({ ...user, emailVerified: true })} />
            </ErrorBoundary>
          )}
          <ErrorBoundary name="class-invites-banner" fallback={null}>
            <ClassInvitesBanner toast={app.toast} />
          </ErrorBoundary>
          <ReconnectingBanner />
          {(gate === "full" || pathname.replace(/\/+$/, "") !== "/app") && !(wide && open) && <PageBar />}
          <DockArea>
            <InstanceGate>
              <div className={styles.page} key={pathname}>
                {children}
              </div>
            </InstanceGate>
          </DockArea>
          <div className={styles.notices}>
            <NoticePlace frame />
          </div>
        </main>
        {panel === "chats" && !isChatPage(pathname) && (
          <ErrorBoundary name="frame-chat-list" fallback={null}>
            <Suspense fallback={null}>
              <SidebarContent>
                <FrameChatList openChat={null} />
              </SidebarContent>
            </Suspense>
          </ErrorBoundary>
        )}
        <Toasts store={toasts} />
        <FramePalette />
        <Suspense fallback={null}>
          <PreviewHost />
        </Suspense>
        <CredentialDialog
          {...siteLoginHelp}
          queue={app.credentialQueue}
          client={app.client}
          onResolved={app.resolveCredential}
          toast={app.toast}
          onConnectionsChanged={app.bumpConnections}
          navigate={(path) => router.push(path)}
        />
        <ProblemReportDialog open={reportOpen} onClose={onReportClose} instanceStatus={app.instance?.status ?? null} />
        <PasswordDialog
          open={password.open}
          onClose={onPasswordClose}
          client={app.client}
          email={email}
          hasPassword={user?.hasPassword !== false}
          reason={password.reason}
          toast={app.toast}
        />
        <EngineChoiceDialog needsChoice={engineNeedsChoice} client={app.client} refreshEngine={app.refreshEngine} toast={app.toast} />
      </div>
      </DockFrame>
    </SidebarContext.Provider>
  );
}

/** For a site login asked for: whether the browser extension is connected, and the sites already saved. */
function useSiteLoginHelp(): { extensionConnected: boolean; sites: readonly string[] } {
  const app = useApp();
  const wanted = app.credentialQueue.some((r) => r.kind === "site_login");
  const [help, setHelp] = useState<{ extensionConnected: boolean; sites: readonly string[] }>({ extensionConnected: false, sites: [] });
  const { client, connectionsVersion } = app;
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    void Promise.all([client.connections().catch(() => null), client.siteLogins().catch(() => null)]).then(([connections, logins]) => {
      if (live) setHelp({ extensionConnected: extensionConnected(connections), sites: savedSites(logins) });
    });
    return () => {
      live = false;
    };
  }, [wanted, client, connectionsVersion]);
  return help;
}

/** The command palette outside the workbench, with the rail's pages. */
function FramePalette() {
  const t = useTranslations("app.nav");
  const pages = useMemo(() => RAIL_ITEMS.map((item) => ({ id: item.id, label: t(`items.${item.id}`), path: item.path })), [t]);
  return <AppPalette pages={pages} />;
}

function Rail({ pathname }: { pathname: string }) {
  const t = useTranslations("app.nav");
  const tf = useTranslations("app.frame");
  const current = currentRailItem(pathname);
  // Every page starts with its rail item's name (the product's on the chat's), written again on
  // each new page so that no page keeps the one before's; a page with a name of its own (a
  // chat, a workspace) then writes it.
  useDocumentTitle(current === null || current === "chat" ? undefined : t(`items.${current}`), pathname);
  return (
    <nav className={styles.rail} aria-label={tf("rail.label")}>
      <Link href="/app" className={styles.brand} title={tf("rail.home")} aria-label={tf("rail.home")}>
        <QuarnMark />
      </Link>
      <ul className={styles.railItems}>
        {RAIL_ITEMS.map((item) => (
          <li key={item.id}>
            <Link
              href={item.path}
              className={cx(styles.railItem, current === item.id && styles.railCurrent)}
              aria-current={current === item.id ? "page" : undefined}
              aria-label={t(`items.${item.id}`)}
              title={t(`rail.${item.id}`)}
              data-rail={item.id}
            >
              <AppIcon name={item.icon} className={styles.railIcon} />
            </Link>
          </li>
        ))}
      </ul>
      <AccountButton />
    </nav>
  );
}

function AccountButton() {
  const app = useApp();
  const t = useTranslations("app.frame.account");
  const router = useRouter();
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const theme = useSyncExternalStore(onThemeChoice, getTheme, getTheme);
  const user = app.user;
  const name = typeof user?.name === "string" && user.name.trim() ? user.name.trim() : "";
  const email = typeof user?.email === "string" ? user.email : "";
  const initial = Array.from(name || email || "?")[0]!.toUpperCase();
  // Whether the user has an organisation: the store once it has loaded for this user, else the
  // flag it left; a first open of the menu loads it when neither knows.
  const uid = typeof user?.id === "string" ? user.id : "";
  const org = useCurrentOrg();
  const hasOrg = org.uid === uid && org.status === "ready" ? hasOrganisation(org.cur) : hasOrgFlag(uid);
  useEffect(() => {
    if (open && uid && hasOrgFlag(uid) === null) void loadCurrentOrg(app.client, uid);
  }, [open, uid, app.client]);
  const { invites } = usePendingInvites(open && hasOrg === false);
  const inviteWaiting = invites.length > 0;
  const themes: { id: ThemeChoice; icon: "monitor" | "sun" | "moon" }[] = [
    { id: "system", icon: "monitor" },
    { id: "light", icon: "sun" },
    { id: "dark", icon: "moon" },
  ];
  return (
    <>
      <button
        ref={button}
        type="button"
        className={styles.account}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={t("button")}
        title={t("button")}
        data-account=""
        onClick={() => setOpen((o) => !o)}
      >
        <span aria-hidden="true">{initial}</span>
      </button>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="right-end" label={t("button")}>
        <div className={styles.accountHead} data-account-name="">
          <div className={styles.accountName}>{name || t("fallbackName")}</div>
          {email && <div className={styles.accountEmail}>{email}</div>}
        </div>
        <MenuGroup label={t("theme")}>
          {themes.map((th) => (
            <MenuItem key={th.id} radio checked={theme === th.id} keepOpen icon={<AppIcon name={th.icon} />} onSelect={() => setTheme(th.id)}>
              {t(`themes.${th.id}`)}
            </MenuItem>
          ))}
        </MenuGroup>
        {hasOrg === false && (
          <MenuGroup>
            <MenuItem icon={<AppIcon name="people" />} onSelect={() => router.push(inviteWaiting ? "/app/work" : "/app/work/onboarding")}>
              {inviteWaiting ? t("inviteWaiting") : t("forTeams")}
            </MenuItem>
          </MenuGroup>
        )}
        <MenuGroup>
          <MenuItem icon={<AppIcon name="logout" />} onSelect={() => void app.signOut()}>
            {t("signOut")}
          </MenuItem>
        </MenuGroup>
      </PopupMenu>
    </>
  );
}

function SidebarBody({
  panel,
  search,
  onSearch,
  slotRef,
  onClose,
  closeLabel,
  buttonRef,
}: {
  panel: "code" | "chats";
  search: string;
  onSearch: (text: string) => void;
  slotRef: (el: HTMLElement | null) => void;
  onClose: () => void;
  closeLabel: string;
  buttonRef: React.Ref<HTMLButtonElement>;
}) {
  const t = useTranslations("app.frame.sidebar");
  const router = useRouter();
  return (
    <div className={styles.sidebarInner}>
      <div className={styles.sidebarHead}>
        <Button variant="plain" size="sm" className={styles.newChat} onClick={() => router.push("/app")}>
          <AppIcon name="plus" />
          <span>{t("newChat")}</span>
        </Button>
        <IconButton label={closeLabel} size="sm" onClick={onClose} ref={buttonRef} data-sidebar-close="">
          <AppIcon name={closeLabel === t("hide") ? "sidebar" : "x"} />
        </IconButton>
      </div>
      <label className={styles.search}>
        <AppIcon name="search" className={styles.searchIcon} />
        <input type="search" value={search} placeholder={t(panel === "code" ? "searchCode" : "search")} aria-label={t(panel === "code" ? "searchCode" : "search")} onChange={(e) => onSearch(e.target.value)} />
      </label>
      <div className={styles.sidebarList} ref={slotRef} data-sidebar-slot={panel} />
    </div>
  );
}

function PageBar() {
  const t = useTranslations("app.frame.sidebar");
  const router = useRouter();
  return (
    <div className={styles.pageBar} data-page-bar="">
      <SidebarToggle />
      <Button variant="quiet" size="sm" onClick={() => router.push("/app")}>
        <AppIcon name="plus" />
        <span>{t("newChat")}</span>
      </Button>
    </div>
  );
}

function ReconnectingBanner() {
  const app = useApp();
  const t = useTranslations("app.frame.reconnecting");
  const down = app.instance?.status === "running" && app.ws !== "open";
  const [late, setLate] = useState(false);
  useEffect(() => {
    if (!down) return;
    const timer = setTimeout(() => setLate(true), RECONNECTING_AFTER_MS);
    return () => {
      clearTimeout(timer);
      setLate(false);
    };
  }, [down]);
  if (!down || !late) return null;
  return (
    <div className={banner.banner} role="status" data-banner="reconnecting">
      <span className={banner.bannerDot} aria-hidden="true" />
      <span className={banner.bannerText}>{t("text")}</span>
      <Button variant="quiet" size="sm" onClick={app.reconnectNow}>
        {t("retry")}
      </Button>
    </div>
  );
}
