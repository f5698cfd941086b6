// Starting a connection and running its dialog. The service names the kind of flow; OAuth opens
// the provider's sign-in (a popup on the web, the system's browser in the desktop program and on
// phones) and is watched until the service says it finished.

import { useCallback, useEffect, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { copyText } from "../../kit/clipboard";
import { Modal } from "../../kit/Modal";
import { safeUrl } from "../../kit/safe-url";
import { deviceCodePeriod, readConnections, TOKEN_FORMS, tokenLabel, type Connection } from "./catalogue";
import { qrServiceOf, QrLinkDialog, readTelegramStart, TelegramBotDialog, type TelegramStart } from "./ChatLinkDialogs";
import { CheckDraw } from "./CheckDraw";
import { BrowserDialog, ComputerDialog } from "./DeviceDialogs";
import { LocalLoginButton } from "./LocalLogin";
import type { QrService } from "./qrLink";
import { openSignInWindow, opensOutside, showSignIn } from "./popup";
import { ShopifyConnectDialog } from "./ShopifyDialog";
import { heldConnection, patchConnection } from "./store";
import { repeat } from "./poll";
import { watchOAuth } from "./watcher";
import styles from "./connections.module.css";

const DONE_MS = 2_400;

interface OAuthState {
  c: Connection;
  url: string;
  flowId: string | null;
  blocked: boolean;
  abandoned: boolean;
  failed: boolean;
  upgrade: string | null;
}

interface DeviceState {
  c: Connection;
  flowId: string;
  code: string;
  uri: string;
  period: number;
  expiresAt: number;
  copied: boolean;
  status: "waiting" | "expired" | "connected" | "error";
  error: string | null;
}

type Dialog =
  | { kind: "oauth"; s: OAuthState }
  | { kind: "device"; s: DeviceState }
  | { kind: "paste"; c: Connection; flowId: string | null; authorizeUrl: string | null }
  | { kind: "info"; c: Connection; message: string }
  | { kind: "done"; c: Connection; account: string | null; title?: string }
  | { kind: "telegram"; c: Connection; start: TelegramStart }
  | { kind: "qr"; c: Connection; service: QrService }
  | { kind: "computer"; c: Connection }
  | { kind: "browser"; c: Connection; browser: "chrome" | "safari" }
  | { kind: "shopify"; c: Connection; oneTap: boolean };

export interface ConnectOptions {
  access?: string | null;
}

/** An OAuth sign-in the page shows in its own place (`inlineOAuth`) rather than in a dialog. */
export interface InlineOAuth {
  id: string;
  url: string;
  blocked: boolean;
  abandoned: boolean;
  upgrade: string | null;
  retry: () => void;
  cancel: () => void;
}

export function useConnectFlow({ inlineOAuth = false, onDisconnect }: { inlineOAuth?: boolean; onDisconnect?: (c: Connection) => Promise<boolean> } = {}) {
  const t = useTranslations("app.connections.flow");
  const app = useApp();
  const { client, toast, bumpConnections, openCredential } = app;
  const [busy, setBusy] = useState<string | null>(null);
  const [notConfigured, setNotConfigured] = useState<Record<string, string>>({});
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [inline, setInline] = useState<OAuthState | null>(null);
  const stopWatch = useRef<(() => void) | null>(null);
  const popup = useRef<Window | null>(null);

  const endWatch = () => {
    stopWatch.current?.();
    stopWatch.current = null;
  };
  useEffect(() => endWatch, []);

  const startWatch = useCallback(
    (s: OAuthState) => {
      endWatch();
      const wasConnected = s.c.state === "connected";
      const id = s.c.id;
      stopWatch.current = watchOAuth({
        flowId: s.flowId,
        wasConnected,
        listConnected: () => heldConnection(id)?.state === "connected",
        popupClosed: () => popup.current?.closed === true,
        poll: async () => {
          if (s.flowId) {
            const answer = await client.pollConnection(id, s.flowId);
            return isPlainObject(answer) ? answer : null;
          }
          const found = readConnections(await client.connections()).find((c) => c.id === id);
          return found ? { state: found.state, account: found.account } : null;
        },
        onConnected: (account) => {
          stopWatch.current = null;
          patchConnection(id, { state: "connected", ...(account ? { account } : {}) });
          bumpConnections();
          setInline(null);
          if (s.upgrade) {
            toast(t("accessAllowed", { name: s.c.name }), "success");
            setDialog(null);
          } else if (inlineOAuth) {
            // Seen in the list first (a live event), the account is the list's.
            const shown = account ?? heldConnection(id)?.account ?? null;
            toast(shown ? t("connectedAs", { name: s.c.name, account: shown }) : t("connectedToast", { name: s.c.name }), "success");
            setDialog(null);
          } else {
            setDialog({ kind: "done", c: s.c, account: account ?? heldConnection(id)?.account ?? null });
          }
        },
        onEnded: (quiet) => {
          stopWatch.current = null;
          setInline(null);
          if (quiet) {
            patchConnection(id, { state: s.c.state });
            setDialog(null);
            bumpConnections();
            return;
          }
          if (inlineOAuth) {
            toast(s.upgrade ? t("upgradeFailed", { name: s.c.name }) : t("failed", { name: s.c.name }), "error");
            setDialog(null);
            bumpConnections();
          } else setDialog({ kind: "oauth", s: { ...s, failed: true } });
        },
        onAbandoned: () => {
          setDialog((d) => (d?.kind === "oauth" && d.s.flowId === s.flowId ? { kind: "oauth", s: { ...d.s, abandoned: true } } : d));
          setInline((o) => (o === s ? { ...s, abandoned: true } : o));
        },
      });
    },
    [client, toast, bumpConnections, inlineOAuth, t],
  );

  /** The sign-in is open (or was blocked): its dialog shows and the watcher starts. */
  const watchSignIn = useCallback(
    (c: Connection, url: string, flowId: string | null, win: Window | null, upgrade: string | null) => {
      popup.current = win;
      if (!upgrade) patchConnection(c.id, { state: "connecting" });
      const s: OAuthState = { c, url, flowId, blocked: !win && !opensOutside(), abandoned: false, failed: false, upgrade };
      if (inlineOAuth) {
        setDialog(null);
        setInline(s);
      } else setDialog({ kind: "oauth", s });
      startWatch(s);
    },
    [inlineOAuth, startWatch],
  );

  const connect = useCallback(
    async (c: Connection, { access = null }: ConnectOptions = {}) => {
      setBusy(c.id);
      endWatch();
      setInline(null);
      const win = c.kind === "oauth" ? openSignInWindow() : null;
      popup.current = win;
      try {
        const answer = await client.startConnection(c.id, access ? { access } : {});
        const a = isPlainObject(answer) ? answer : {};
        const flowId = typeof a.flowId === "string" ? a.flowId : null;
        const kind = typeof a.kind === "string" ? a.kind : c.kind;
        switch (kind) {
          case "oauth": {
            const url = typeof a.url === "string" ? safeUrl(a.url) : null;
            if (!url || url.startsWith("/")) {
              win?.close();
              toast(t("failed", { name: c.name }), "error");
              if (flowId) void client.cancelConnection(c.id, flowId).catch(() => undefined);
              return;
            }
            await showSignIn(url, win);
            watchSignIn(c, url, flowId, win, a.upgrade === true ? (access ?? "base") : null);
            return;
          }
          case "device_code": {
            const uri = typeof a.verificationUri === "string" ? safeUrl(a.verificationUri) : null;
            if (!flowId || typeof a.userCode !== "string" || !uri) throw new Error(t("failed", { name: c.name }));
            patchConnection(c.id, { state: "connecting" });
            const expiresIn = typeof a.expiresIn === "number" && a.expiresIn > 0 ? a.expiresIn : 900;
            setDialog({
              kind: "device",
              s: { c, flowId, code: a.userCode, uri, period: deviceCodePeriod(a.interval), expiresAt: Date.now() + expiresIn * 1000, copied: false, status: "waiting", error: null },
            });
            return;
          }
          case "paste_token":
            setDialog({ kind: "paste", c, flowId, authorizeUrl: typeof a.authorizeUrl === "string" ? safeUrl(a.authorizeUrl) : null });
            return;
          case "telegram_bot":
            setDialog({ kind: "telegram", c, start: readTelegramStart(a) });
            return;
          case "qr_link": {
            const service = qrServiceOf(c.id);
            if (a.via === "edge" && service) {
              setDialog({ kind: "qr", c, service });
              return;
            }
            break;
          }
          case "node_pair":
            setDialog({ kind: "computer", c });
            return;
          case "extension":
            setDialog({ kind: "browser", c, browser: a.browser === "safari" ? "safari" : "chrome" });
            return;
          case "shop_install":
            setDialog({ kind: "shopify", c, oneTap: a.oauthConfigured === true });
            return;
          case "secret":
            if (typeof a.requestId === "string") {
              openCredential(a.requestId, { service: c.name, fields: Array.isArray(a.fields) ? a.fields : c.fields, reason: t("secretReason", { name: c.name, unlocks: c.unlocks.join(", ") }) });
              return;
            }
            break;
          default:
            break;
        }
        if (typeof a.message === "string" && a.message) setDialog({ kind: "info", c, message: a.message });
        else toast(t("unknownKind", { name: c.name }), "error");
      } catch (error) {
        win?.close();
        popup.current = null;
        if (error instanceof AmbrelApiError && (error.status === 501 || error.code === "not_configured")) {
          setNotConfigured((m) => ({ ...m, [c.id]: errorMessage(error) }));
        } else toast(errorMessage(error), "error");
      } finally {
        setBusy(null);
      }
    },
    [client, toast, openCredential, watchSignIn, t],
  );

  /** Closing any dialog ends its flow: the service is told, the list asked again. */
  const close = useCallback(() => {
    endWatch();
    setDialog((d) => {
      if (d?.kind === "oauth" && d.s.flowId && !d.s.failed) void client.cancelConnection(d.s.c.id, d.s.flowId).catch(() => undefined).finally(bumpConnections);
      else if (d?.kind === "telegram" && d.start.flowId) void client.cancelConnection(d.c.id, d.start.flowId).catch(() => undefined).finally(bumpConnections);
      else if (d?.kind === "device" && d.s.status === "waiting") void client.cancelConnection(d.s.c.id, d.s.flowId).catch(() => undefined).finally(bumpConnections);
      else if (d && d.kind !== "done") bumpConnections();
      return null;
    });
  }, [client, bumpConnections]);

  const dialogs: ReactNode = dialog && (
    <FlowDialog
      key={dialog.kind + (dialog.kind === "oauth" ? dialog.s.flowId : "")}
      dialog={dialog}
      onClose={close}
      onDisconnect={
        onDisconnect
          ? (c) =>
              void onDisconnect(c).then((done) => {
                if (done) close();
              })
          : undefined
      }
      onRetry={(c) => void connect(c, { access: dialog.kind === "oauth" ? dialog.s.upgrade : null })}
      onSignIn={watchSignIn}
      setDialog={setDialog}
    />
  );
  const oauth: InlineOAuth | null = inline && {
    id: inline.c.id,
    url: inline.url,
    blocked: inline.blocked,
    abandoned: inline.abandoned,
    upgrade: inline.upgrade,
    retry: () => void connect(inline.c, { access: inline.upgrade === "base" ? null : inline.upgrade }),
    cancel: () => {
      endWatch();
      setInline(null);
      if (!inline.upgrade) patchConnection(inline.c.id, { state: inline.c.state });
      if (inline.flowId) void client.cancelConnection(inline.c.id, inline.flowId).catch(() => undefined).finally(bumpConnections);
      else bumpConnections();
    },
  };
  return { connect, busy, notConfigured, oauth, dialogs };
}

function FlowDialog({
  dialog,
  onClose,
  onRetry,
  onDisconnect,
  onSignIn,
  setDialog,
}: {
  dialog: Dialog;
  onClose: () => void;
  onRetry: (c: Connection) => void;
  onDisconnect?: (c: Connection) => void;
  onSignIn: (c: Connection, url: string, flowId: string | null, win: Window | null, upgrade: string | null) => void;
  setDialog: Dispatch<SetStateAction<Dialog | null>>;
}) {
  switch (dialog.kind) {
    case "oauth":
      return <OAuthDialog s={dialog.s} onClose={onClose} onRetry={onRetry} onFollow={() => setDialog({ kind: "oauth", s: { ...dialog.s, abandoned: false } })} />;
    case "device":
      return <DeviceCodeDialog s={dialog.s} onClose={onClose} setDialog={setDialog} />;
    case "paste":
      return <PasteDialog c={dialog.c} flowId={dialog.flowId} authorizeUrl={dialog.authorizeUrl} onClose={onClose} onDone={() => setDialog({ kind: "done", c: dialog.c, account: null })} />;
    case "info":
      return <InfoDialog c={dialog.c} message={dialog.message} onClose={onClose} />;
    case "done":
      return <DoneDialog c={dialog.c} account={dialog.account} onClose={onClose} />;
    case "telegram":
      return <TelegramBotDialog key={dialog.start.flowId} c={dialog.c} start={dialog.start} onClose={onClose} onRetry={() => onRetry(dialog.c)} />;
    case "qr":
      return <QrLinkDialog c={dialog.c} service={dialog.service} onClose={onClose} />;
    case "computer":
      return <ComputerDialog c={dialog.c} onClose={onClose} />;
    case "browser":
      return <BrowserDialog c={dialog.c} browser={dialog.browser} onClose={onClose} onDisconnect={onDisconnect} />;
    case "shopify":
      return (
        <ShopifyConnectDialog
          c={dialog.c}
          oneTap={dialog.oneTap}
          onClose={onClose}
          onSignIn={(url, win) => onSignIn(dialog.c, url, null, win, null)}
          onDone={(store) => setDialog({ kind: "done", c: dialog.c, account: store })}
        />
      );
  }
}

function OAuthDialog({ s, onClose, onRetry, onFollow }: { s: OAuthState; onClose: () => void; onRetry: (c: Connection) => void; onFollow: () => void }) {
  const t = useTranslations("app.connections.flow");
  const ta = useTranslations("app.connections.access");
  const name = s.c.name;
  const ended = s.failed || s.abandoned;
  const title = s.upgrade && s.upgrade !== "base" ? t("allowTitle", { access: ta(s.upgrade) }) : ended ? t("connectTitle", { name }) : t("connectingTitle", { name });
  const open = () => {
    onFollow();
    void getHost().openExternal(s.url);
  };
  return (
    <Modal open onClose={onClose} size="sm" title={title} description={ended ? undefined : t("waitingLead")} className={styles.flowDialog}>
      <div data-flow="oauth" data-flow-state={s.failed ? "failed" : s.abandoned ? "abandoned" : s.blocked ? "blocked" : "waiting"} className={styles.flowBody}>
        {s.failed ? (
          <>
            <p>{s.upgrade ? t("upgradeFailed", { name }) : t("failed", { name })}</p>
            <div className={styles.flowActions}>
              <Button onClick={onClose}>{t("cancel")}</Button>
              <Button variant="primary" data-autofocus onClick={() => onRetry(s.c)}>
                {t("tryAgain")}
              </Button>
            </div>
          </>
        ) : s.abandoned ? (
          <p>
            {t("abandoned", { name })}{" "}
            <button type="button" className={styles.linkButton} onClick={() => onRetry(s.c)}>
              {t("tryAgain")}
            </button>
          </p>
        ) : (
          <p>
            {s.blocked ? t("blocked") : t("waiting", { name })}{" "}
            <button type="button" className={styles.linkButton} onClick={open}>
              {t("openSignIn")}
            </button>
          </p>
        )}
      </div>
    </Modal>
  );
}

function DeviceCodeDialog({ s, onClose, setDialog }: { s: DeviceState; onClose: () => void; setDialog: Dispatch<SetStateAction<Dialog | null>> }) {
  const t = useTranslations("app.connections.flow");
  const { client, bumpConnections } = useApp();
  useEffect(() => {
    if (s.status !== "waiting") return;
    const put = (patch: Partial<DeviceState>) => setDialog((d) => (d?.kind === "device" ? { kind: "device", s: { ...d.s, ...patch } } : d));
    return repeat(
      async (live) => {
        if (Date.now() > s.expiresAt) {
          put({ status: "expired" });
          return null;
        }
        try {
          const a = await client.pollConnection(s.c.id, s.flowId);
          if (!live()) return null;
          if (isPlainObject(a) && a.state === "connected") {
            patchConnection(s.c.id, { state: "connected", ...(typeof a.account === "string" ? { account: a.account } : {}) });
            bumpConnections();
            put({ status: "connected" });
            return null;
          }
        } catch (error) {
          if (live()) put({ status: "error", error: errorMessage(error) });
          return null;
        }
        return s.period;
      },
      { first: s.period },
    );
  }, [s.status, s.c.id, s.flowId, s.period, s.expiresAt, client, bumpConnections, setDialog]);
  useEffect(() => {
    if (s.status !== "connected") return;
    const handle = setTimeout(onClose, 1_800);
    return () => clearTimeout(handle);
  }, [s.status, onClose]);
  const copyAndOpen = async () => {
    await copyText(s.code).catch(() => undefined);
    setDialog((d) => (d?.kind === "device" ? { kind: "device", s: { ...d.s, copied: true } } : d));
    void getHost().openExternal(s.uri);
  };
  const shown = s.uri.replace(/^https?:\/\//, "");
  return (
    <Modal open onClose={onClose} size="sm" title={t("connectTitle", { name: s.c.name })} description={t("deviceLead")}>
      <div data-flow="device_code" data-flow-state={s.status} className={styles.flowBody}>
        {s.c.id === "codex" && s.status !== "connected" && <LocalLoginButton c={s.c} onDone={() => setDialog({ kind: "done", c: s.c, account: null })} />}
        {s.status === "connected" ? (
          <CheckDraw title={t("connected")} />
        ) : (
          <>
            <p className={styles.userCode} aria-label={t("codeLabel", { code: s.code.split("").join(" ") })} data-user-code>
              {s.code}
            </p>
            <Button variant="primary" onClick={() => void copyAndOpen()} data-autofocus>
              {s.copied ? t("copiedOpening") : t("copyOpen")}
            </Button>
            <p role="status" className={styles.muted}>
              {s.status === "expired" ? t("expired") : s.status === "error" ? s.error : t("approveWaiting")}
            </p>
            <p className={styles.muted}>
              {t("orOpen")}{" "}
              <button type="button" className={styles.linkButton} onClick={() => void getHost().openExternal(s.uri)}>
                {shown}
              </button>
            </p>
          </>
        )}
      </div>
    </Modal>
  );
}

function PasteDialog({ c, flowId, authorizeUrl, onClose, onDone }: { c: Connection; flowId: string | null; authorizeUrl: string | null; onClose: () => void; onDone: () => void }) {
  const t = useTranslations("app.connections.flow");
  const { client, bumpConnections } = useApp();
  const [token, setToken] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const send = async () => {
    setSending(true);
    setError(null);
    try {
      await client.completeConnection(c.id, flowId ? { flowId, token: token.trim() } : { token: token.trim() });
      patchConnection(c.id, { state: "connected" });
      bumpConnections();
      onDone();
    } catch (e) {
      // The pasted token stays in the field for another try.
      setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };
  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={t("connectTitle", { name: c.name })}
      description={c.id === "claude_code" ? t("pasteLeadClaude") : t("pasteLead")}
      footer={
        <>
          <Button onClick={onClose}>{t("cancel")}</Button>
          <Button variant="primary" disabled={!token.trim() || sending} onClick={() => void send()}>
            {t("connect")}
          </Button>
        </>
      }
    >
      <div data-flow="paste_token" className={styles.flowBody}>
        {c.id === "claude_code" && <LocalLoginButton c={c} onDone={onDone} />}
        {authorizeUrl && (
          <button type="button" className={styles.linkButton} onClick={() => void getHost().openExternal(authorizeUrl)}>
            {t("openAuthorize")}
          </button>
        )}
        <label className={styles.field}>
          <span>{tokenLabel(c) ?? t("token")}</span>
          <input type="password" autoComplete="off" value={token} onChange={(e) => setToken(e.target.value)} placeholder={TOKEN_FORMS[c.id]} data-autofocus data-token-field />
        </label>
        <p className={styles.muted}>{t("tokenNote")}</p>
        {error && (
          <p role="alert" className={styles.error}>
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}

function InfoDialog({ c, message, onClose }: { c: Connection; message: string; onClose: () => void }) {
  const t = useTranslations("app.connections.flow");
  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={t("connectTitle", { name: c.name })}
      description={message}
      footer={
        <Button variant="primary" data-autofocus onClick={onClose}>
          {t("gotIt")}
        </Button>
      }
    />
  );
}

function DoneDialog({ c, account, onClose }: { c: Connection; account: string | null; onClose: () => void }) {
  const t = useTranslations("app.connections.flow");
  useEffect(() => {
    const handle = setTimeout(onClose, DONE_MS);
    return () => clearTimeout(handle);
  }, [onClose]);
  return (
    <Modal open onClose={onClose} size="sm" label={t("doneTitle", { name: c.name })}>
      <div data-flow="done" className={styles.flowBody}>
        <CheckDraw title={t("doneTitle", { name: c.name })} text={[account ? t("connectedAsLine", { account }) : t("connected"), c.unlocks.join(" · ")].filter(Boolean).join("\n")} />
      </div>
    </Modal>
  );
}

