// The signed-in application: loads the account (or sends the window to sign-in), then owns the
// window's one live connection, the devices store, the instance record, the toasts and the
// credential queue, publishes them as the app context, and draws the frame around the page.

import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import type { Ambrel } from "../../core/client/ambrel";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { toPaymentRecord } from "../../core/schemas/payment-record";
import type { Payment } from "../../core/schemas/payments";
import { getHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import type { ConnectionState, LiveConnection, SocketFrame } from "../../core/live/connect";
import { NAV_POINTER } from "../../core/router/nav";
import { useOpenedFromOutside, usePathname, useRouter, useSearchParams } from "../../core/router/router";
import { ServerBadge } from "../../auth/server/ServerDialog";
import { Mascot } from "../../kit/mascot/Mascot";
import { Button } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { confirmPairing } from "./pairing";
import { LoadingSpinner } from "../../kit/states";
import { DevicesStore } from "../../core/session/devices";
import { CredentialQueue } from "../../core/session/credentials";
import { AppContext, type AppContextValue, type AppUser, type EventHandler, type Settings } from "../../core/session/context";
import { Frame } from "./Frame";
import { PaymentsProvider } from "../../account/payments/pending/PaymentsProvider";
import { FactoryProvider } from "../../code";
import { automationToast, isPrintPath, purgeUserKeys, signInPath } from "./logic";
import { pairCodeFromUrl } from "../../account/devices/pairing";
import { mergeInstance, rewriteProductNameIn, type InstanceRecord } from "../../core/session/instance";
import { chatPath, installServiceWorkerOpen, notifyIsOn, notifyMode, reminderText } from "../../conversation/notify";
import { useChatNotifier } from "./notifier";
import { gateMode } from "../../conversation/gate/logic";
import { resetDrafts } from "../../conversation/composer";
import { useWakeLoop } from "../../conversation/gate/useWakeLoop";
import { ToastStore } from "../../core/session/toasts";
import { dispatchWindowEvent } from "../../core/host/window-event";
import { CALENDAR_CHANGED_EVENT } from "../../time/signal";
import styles from "./app.module.css";

/** The time zone is sent again when the page shows after this long. */
export const TIME_ZONE_SYNC_MS = 600_000;
/** Devices are read again this often while any computer is known. */
export const DEVICES_EVERY_MS = 60_000;

interface Loaded {
  h: Ambrel;
  user: AppUser | null;
  instance: InstanceRecord | null;
  settings: Settings | null;
}

type Phase = { state: "loading" } | { state: "error"; error: unknown } | { state: "ready"; loaded: Loaded };

const here = () => location.pathname + location.search + location.hash;
/** The current address without one query value. */
function withoutParam(name: string): string {
  const rest = new URLSearchParams(location.search);
  rest.delete(name);
  return location.pathname + (rest.size ? `?${rest}` : "") + location.hash;
}
const listOf = (answer: unknown, field: string): unknown[] =>
  Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer[field]) ? (answer[field] as unknown[]) : [];

export function AppRoot({ children }: { children?: ReactNode }) {
  const router = useRouter();
  const [phase, setPhase] = useState<Phase>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);
  // The first signed-out report of a client is the only one acted on.
  const signedOutHandled = useRef(false);
  const signingOut = useRef(false);

  useEffect(() => {
    let live = true;
    let unwatch = () => {};
    // The address this page was opened at: by the time an answer comes, a sign-out may have moved it.
    const from = here();
    // Whether the service has taken this session: only then does its end say "You were signed out".
    let confirmed = false;
    (async () => {
      // The client loads apart from the first paint.
      const h = await import("../../core/client/ambrel").then((m) => m.getAmbrel());
      if (!live) return;
      const { client } = h;
      if (!client.signedIn) {
        router.replace(signInPath({ next: from }));
        return;
      }
      const before = client.onAuthChange;
      client.onAuthChange = (on) => {
        before?.(on);
        if (on || signedOutHandled.current) return;
        signedOutHandled.current = true;
        purgeUserKeys();
        if (!signingOut.current) router.replace(confirmed ? signInPath({ reason: "signed_out" }) : signInPath({ next: from }));
      };
      unwatch = () => {
        client.onAuthChange = before;
      };
      const me = await client.me();
      if (!live) return;
      confirmed = true;
      const body = isPlainObject(me) ? me : {};
      setPhase({
        state: "ready",
        loaded: {
          h,
          user: isPlainObject(body.user) ? (body.user as AppUser) : null,
          instance: isPlainObject(body.instance) && typeof body.instance.status === "string" ? (body.instance as InstanceRecord) : null,
          settings: isPlainObject(body.settings) ? body.settings : null,
        },
      });
    })().catch((error: unknown) => {
      if (!live) return;
      if (error instanceof AmbrelApiError && error.status === 401) router.replace(signInPath({ next: from }));
      else setPhase({ state: "error", error });
    });
    return () => {
      live = false;
      unwatch();
    };
    // The router's actions are stable; a retry loads again.
  }, [attempt]); // eslint-disable-line react-hooks/exhaustive-deps

  if (phase.state === "loading") return <Splash />;
  if (phase.state === "error") {
    return (
      <LoadError
        error={phase.error}
        onRetry={() => {
          setPhase({ state: "loading" });
          setAttempt((n) => n + 1);
        }}
      />
    );
  }
  const { loaded } = phase;
  const userKey = String(loaded.user?.id ?? "");
  return (
    <SignedIn key={userKey} loaded={loaded} onSigningOut={() => (signingOut.current = true)}>
      {children}
    </SignedIn>
  );
}

function Splash() {
  const t = useTranslations("app.frame");
  return (
    <div className={styles.splash} data-frame="app" data-state="loading" role="status">
      <LoadingSpinner />
      <span>{t("loading")}</span>
    </div>
  );
}

function LoadError({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const t = useTranslations("app.frame");
  const host = getHost();
  return (
    <div className={styles.splash} data-frame="app" data-state="error" role="alert">
      <Mascot state="error" size={80} />
      <h1 className={styles.errorTitle}>{t("loadError.title")}</h1>
      <p className={styles.errorBody}>{t("loadError.body")}</p>
      <p className={styles.errorDetail}>{rewriteProductNameIn(errorMessage(error))}</p>
      <Button variant="primary" onClick={onRetry}>
        {t("loadError.retry")}
      </Button>
      {host.server?.current && <ServerBadge server={host.server} />}
    </div>
  );
}

function SignedIn({ loaded, onSigningOut, children }: { loaded: Loaded; onSigningOut: () => void; children?: ReactNode }) {
  const { h } = loaded;
  const { client } = h;
  const host: Host = getHost();
  const router = useRouter();
  const pathname = usePathname();
  const query = useSearchParams();
  // Codes and notices in the address act only when the page was opened with them from outside.
  const outside = useOpenedFromOutside();
  const t = useTranslations("app.frame");
  const tc = useTranslations("app.connections");
  const tp = useTranslations("app.lib.pairConfirm");

  const [user, setUser] = useState<AppUser | null>(loaded.user);
  const [settings, setSettings] = useState<Settings | null>(loaded.settings);
  const [instance, setInstance] = useState<InstanceRecord | null>(loaded.instance);
  const [ws, setWs] = useState<ConnectionState>("connecting");
  const [wakeError, setWakeError] = useState<string | null>(null);
  const [payments, setPayments] = useState<readonly Record<string, unknown>[]>([]);
  const [openSessionId, setOpenSessionId] = useState<string | null>(null);
  const [methodsVersion, setMethodsVersion] = useState(0);
  const [connectionsVersion, setConnectionsVersion] = useState(0);
  const [engine, setEngine] = useState<unknown>(null);
  const [reportOpen, setReportOpen] = useState(false);
  const [password, setPassword] = useState<{ open: boolean; reason: string | null }>({ open: false, reason: null });

  const [toasts] = useState(() => new ToastStore());
  const [queue] = useState(() => new CredentialQueue());
  const [devices] = useState(() => new DevicesStore(client, { userId: String(loaded.user?.id ?? ""), instanceRunning: loaded.instance?.status === "running" }));
  const credentialQueue = useSyncExternalStore(queue.subscribe, queue.get, queue.get);

  const handlers = useRef(new Map<string, Set<EventHandler>>());
  const prefixHandlers = useRef(new Set<{ prefix: string; fn: EventHandler }>());
  const reconnectCallbacks = useRef(new Set<() => void>());
  const connection = useRef<LiveConnection | null>(null);
  const visible = () => typeof document === "undefined" || !document.hidden;
  // The chat open in this window, which the user looks at.
  const inFront = (id: string) => visible() && typeof document !== "undefined" && document.hasFocus() && openSessionId === id;
  const notifier = useChatNotifier({ host, client, inFront, navigate: (path) => router.push(path) });

  useEffect(() => () => toasts.dispose(), [toasts]);
  useEffect(() => () => devices.dispose(), [devices]);

  const toast = useCallback<AppContextValue["toast"]>((text, kind = "info", options = {}) => toasts.show(text, kind, options), [toasts]);
  const bumpConnections = useCallback(() => setConnectionsVersion((n) => n + 1), []);

  const upsertPayment = useCallback((raw: unknown) => {
    const payment = toPaymentRecord(raw);
    if (!payment) return;
    setPayments((list) => {
      const at = list.findIndex((p) => p.id === payment.id);
      if (at < 0) return [payment, ...list];
      const next = [...list];
      next[at] = { ...next[at], ...payment };
      return next;
    });
  }, []);

  const loadCredentials = useCallback(() => {
    client.credentialRequests().then(
      (answer) => queue.load(listOf(answer, "requests")),
      () => {},
    );
  }, [client, queue]);

  const loadPayments = useCallback(() => {
    client.payments({ limit: 100 }).then(
      (answer) => setPayments(listOf(answer, "payments").map(toPaymentRecord).filter((p): p is Payment => p !== null)),
      () => {},
    );
  }, [client]);

  const refreshEngine = useCallback(async () => {
    try {
      setEngine(await client.codingEngine());
    } catch {
      // Background reads fail silently.
    }
  }, [client]);

  const signOut = useCallback(
    async (next?: string | null) => {
      onSigningOut();
      resetDrafts();
      purgeUserKeys();
      await client.logout();
      router.replace(signInPath({ next }));
    },
    [client, router, onSigningOut],
  );

  // ---- live frames ----------------------------------------------------------------------

  const onReminder = (body: unknown) => {
    if (!isPlainObject(body) || typeof body.sessionId !== "string") return;
    const path = chatPath(body.sessionId);
    // No toast for the chat the user is looking at.
    const shown = visible() && openSessionId === body.sessionId;
    if (!shown) toast(reminderText(body), "info", { action: { label: t("toast.open"), onClick: () => router.push(path) } });
    notifier.reminder(body, { visible: inFront(body.sessionId) });
  };

  const onAutomation = (body: unknown) => {
    if (!visible()) return;
    const shown = automationToast(body);
    if (!shown) return;
    const chat = shown.chat;
    toast(t(`toast.${shown.message}`, shown.values), shown.kind, {
      key: "automation-run",
      ...(chat ? { action: { label: t("toast.open"), onClick: () => router.push(chatPath(chat)) } } : {}),
    });
  };

  const onFrame = useEffectEvent((frame: SocketFrame) => {
    if (frame.ch === "presence" && frame.kind === "instance") {
      setInstance((current) => mergeInstance(current, frame.body));
      return;
    }
    if (frame.ch !== "events" || frame.kind === "subscribed") return;
    const { kind, body } = frame;
    const byPrefix = [...prefixHandlers.current].filter((h) => kind.startsWith(h.prefix)).map((h) => h.fn);
    for (const fn of [...(handlers.current.get(kind) ?? []), ...byPrefix]) {
      try {
        fn(body, kind);
      } catch {
        // One page's failing handler must not cost the others the event.
      }
    }
    notifier.onEvent(kind, body);
    switch (kind) {
      case "credential_request":
        queue.apply(body);
        break;
      case "payment":
      case "mandate":
        upsertPayment(body);
        break;
      case "payment_method":
        setMethodsVersion((n) => n + 1);
        break;
      case "connection":
        bumpConnections();
        devices.refreshSoon();
        break;
      case "device.presence":
        devices.applyPresence(body);
        break;
      case "reminder_done":
        onReminder(body);
        break;
      case "automation.run":
        onAutomation(body);
        break;
      case "calendar.changed":
      case "todo.changed":
        // The tray's next meeting listens.
        dispatchWindowEvent(CALENDAR_CHANGED_EVENT);
        break;
    }
  });

  const onReconnected = useEffectEvent(() => {
    loadCredentials();
    loadPayments();
    bumpConnections();
    void devices.refresh();
    notifier.resync();
    for (const fn of [...reconnectCallbacks.current]) {
      try {
        fn();
      } catch {
        // A failing callback leaves the others to run.
      }
    }
  });
  const viewing = useEffectEvent(() => (typeof document !== "undefined" && document.hasFocus() ? openSessionId : null));

  // A click on a web push notification opens its chat in this page.
  useEffect(() => installServiceWorkerOpen((path) => router.push(path)), [router]);

  useEffect(() => {
    const conn = client.connect({
      viewing: () => viewing(),
      onState: (state) => {
        NAV_POINTER.down = state !== "open";
        setWs(state);
      },
      onReconnect: () => onReconnected(),
      onFrame: (frame) => onFrame(frame),
    });
    connection.current = conn;
    const focusChanged = () => conn.viewingChanged();
    const visibility = () => conn.setForeground(!document.hidden);
    const online = () => conn.retryNow();
    window.addEventListener("focus", focusChanged);
    window.addEventListener("blur", focusChanged);
    document.addEventListener("visibilitychange", visibility);
    window.addEventListener("online", online);
    return () => {
      window.removeEventListener("focus", focusChanged);
      window.removeEventListener("blur", focusChanged);
      document.removeEventListener("visibilitychange", visibility);
      window.removeEventListener("online", online);
      connection.current = null;
      conn.close();
      NAV_POINTER.down = false;
    };
  }, [client]);

  useEffect(() => connection.current?.viewingChanged(), [openSessionId]);

  // ---- time zone ------------------------------------------------------------------------

  const currentSettings = useEffectEvent(() => settings as { timeZone?: string | null } | null);
  useEffect(() => {
    let last = 0;
    const sync = () => {
      last = Date.now();
      client.syncTimeZone(currentSettings()).then(
        (next) => {
          if (isPlainObject(next)) setSettings(next);
        },
        () => {},
      );
    };
    sync();
    const onVisible = () => {
      if (!document.hidden && Date.now() - last >= TIME_ZONE_SYNC_MS) sync();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => document.removeEventListener("visibilitychange", onVisible);
  }, [client]);

  // ---- devices --------------------------------------------------------------------------

  useEffect(() => {
    void devices.refresh();
    const again = () => {
      if (!document.hidden) void devices.refresh();
    };
    document.addEventListener("visibilitychange", again);
    window.addEventListener("online", again);
    const timer = setInterval(() => {
      if ((devices.getState().computers?.length ?? 0) > 0) void devices.refresh();
    }, DEVICES_EVERY_MS);
    return () => {
      document.removeEventListener("visibilitychange", again);
      window.removeEventListener("online", again);
      clearInterval(timer);
    };
  }, [devices]);

  // ---- the instance ---------------------------------------------------------------------

  const running = instance?.status === "running";
  const wasQueued = useRef(Boolean(instance?.queue));
  useEffect(() => {
    devices.setInstanceRunning(running);
    if (!running) {
      if (instance?.queue) wasQueued.current = true;
      return;
    }
    client.clearInstanceHold();
    loadCredentials();
    if (wasQueued.current && !visible() && host.notify) {
      // Only for a user who turned notifications on for this device.
      void notifyIsOn(notifyMode(host))
        .then(async (on) => {
          if (on) await host.notify?.({ title: t("ready.title"), body: t("ready.body"), path: "/app" });
        })
        .catch(() => {});
    }
    wasQueued.current = false;
  }, [running]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!running) return;
    let live = true;
    client.codingEngine().then(
      (answer) => live && setEngine(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [running, connectionsVersion, client]);

  useEffect(() => {
    loadPayments();
  }, [loadPayments]);

  const retryWake = useWakeLoop({ client, instance, setInstance, setWakeError, live: ws === "open", pathname });

  // ---- the address's notices and pairing codes ------------------------------------------

  // A notice in the address is taken once, then dropped from it.
  const notice = outside ? query.get("notice") : null;
  const [seenNotice, setSeenNotice] = useState<string | null>(null);
  if (notice !== null && notice !== seenNotice) {
    setSeenNotice(notice);
    if (notice === "password_cleared") setPassword({ open: true, reason: "cleared" });
  }
  useEffect(() => {
    if (notice !== null) router.replace(withoutParam("notice"), { scroll: false });
  }, [notice, router]);

  // Each pairing code once per page.
  const [pairCodes] = useState(() => new Set<string>());
  const pairQuery = outside && query.has("pair") ? query : null;
  // Only once the gate lets the page show.
  const pageShown = gateMode(pathname, instance) !== "full";
  useEffect(() => {
    if (!pairQuery || !pageShown) return;
    const pairCode = pairCodeFromUrl(pathname, pairQuery, pairCodes);
    if (!pairCode) return;
    router.replace(withoutParam("pair"), { scroll: false });
    void confirmPairing(pairCode, {
      client,
      confirm: confirmDialog,
      toast: (text, kind) => toasts.show(text, kind),
      t: tp,
      tc,
      onAdded: () => {
        bumpConnections();
        void devices.refresh();
      },
    });
  }, [pairQuery, pathname, pageShown, pairCodes, router, client, toasts, tp, tc, bumpConnections, devices]);

  // ---- the context ----------------------------------------------------------------------

  const onEvent = useCallback((kind: string, handler: EventHandler) => {
    let set = handlers.current.get(kind);
    if (!set) handlers.current.set(kind, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }, []);
  const onEventPrefix = useCallback((prefix: string, fn: EventHandler) => {
    const entry = { prefix, fn };
    prefixHandlers.current.add(entry);
    return () => void prefixHandlers.current.delete(entry);
  }, []);
  const onReconnect = useCallback((callback: () => void) => {
    reconnectCallbacks.current.add(callback);
    return () => {
      reconnectCallbacks.current.delete(callback);
    };
  }, []);
  const reconnectNow = useCallback(() => connection.current?.retryNow(), []);
  const openCredential = useCallback(() => loadCredentials(), [loadCredentials]);
  const resolveCredential = useCallback((id: string) => queue.resolve(id), [queue]);
  const openReport = useCallback(() => setReportOpen(true), []);
  const openPassword = useCallback((reason?: string | null) => setPassword({ open: true, reason: reason ?? null }), []);

  const value = useMemo<AppContextValue>(
    () => ({
      h,
      client,
      user,
      setUser,
      signOut,
      openReport,
      openPassword,
      devices,
      instance,
      ws,
      wakeError,
      retryWake,
      onReconnect,
      reconnectNow,
      onEvent,
      onEventPrefix,
      toast,
      dismissToast: toasts.dismiss,
      payments,
      upsertPayment,
      openSessionId,
      setOpenSessionId,
      methodsVersion,
      settings,
      setSettings,
      engine,
      refreshEngine,
      connectionsVersion,
      bumpConnections,
      credentialQueue,
      openCredential,
      resolveCredential,
    }),
    [h, client, user, signOut, openReport, openPassword, devices, instance, ws, wakeError, retryWake, onReconnect, reconnectNow, onEvent, onEventPrefix, toast, toasts, payments, upsertPayment, openSessionId, methodsVersion, settings, engine, refreshEngine, connectionsVersion, bumpConnections, credentialQueue, openCredential, resolveCredential],
  );

  return (
    <AppContext.Provider value={value}>
      {isPrintPath(pathname) ? (
        children
      ) : (
        <FactoryProvider>
          <PaymentsProvider>
            <Frame
            toasts={toasts}
            reportOpen={reportOpen}
            onReportClose={() => setReportOpen(false)}
            password={password}
            onPasswordClose={() => setPassword({ open: false, reason: null })}
          >
              {children}
            </Frame>
          </PaymentsProvider>
        </FactoryProvider>
      )}
    </AppContext.Provider>
  );
}
