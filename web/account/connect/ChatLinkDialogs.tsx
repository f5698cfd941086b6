// Connecting a chat app: Telegram's bot (one Quarn makes for the user, or the user's own from
// BotFather) and linking a Telegram account or WhatsApp by scanning a QR code from the phone.

import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { SecretInput } from "../../kit/controls";
import { useMedia } from "../../kit/media";
import { Modal } from "../../kit/Modal";
import { safeUrl } from "../../kit/safe-url";
import type { Connection } from "./catalogue";
import { CheckDraw } from "./CheckDraw";
import { repeat } from "./poll";
import { QrCode } from "./QrCode";
import { qrDisplay, QrLinkRun, type QrLinkApi, type QrLinkView, type QrService } from "./qrLink";
import { patchConnection } from "./store";
import styles from "./connections.module.css";
import links from "./links.module.css";

export const TELEGRAM_POLL_MS = 2_000;
export const CLAIM_NOTE_MS = 20_000;

export interface TelegramStart {
  mode: "managed" | "own";
  flowId: string | null;
  link: string | null;
  claimLink: string | null;
  botFatherUrl: string | null;
}

/** Only links that lead to the web are opened outside. */
const outside = (url: string | null | undefined): string | null => {
  const safe = safeUrl(url);
  return safe && !safe.startsWith("/") ? safe : null;
};
const open = (url: string | null) => {
  if (url) void getHost().openExternal(url);
};

export function readTelegramStart(a: Record<string, unknown>): TelegramStart {
  return {
    mode: a.mode === "managed" ? "managed" : "own",
    flowId: typeof a.flowId === "string" ? a.flowId : null,
    link: outside(typeof a.link === "string" ? a.link : null),
    claimLink: outside(typeof a.claimLink === "string" ? a.claimLink : null),
    botFatherUrl: outside(typeof a.botFatherUrl === "string" ? a.botFatherUrl : null),
  };
}

/** A phone, or a screen worked by touch: there the QR code is pointless and the link opens Telegram directly. */
export const isTouchDevice = (hostKind: string, coarsePointer: boolean): boolean => hostKind === "mobile" || coarsePointer;

export function useTouchDevice(): boolean {
  const coarse = useMedia("(pointer: coarse)");
  return isTouchDevice(getHost().kind, coarse);
}

/** The bot's chat in Telegram, from its name with or without "@". */
export const telegramChatUrl = (bot: string): string | null => {
  const name = bot.trim().replace(/^@/, "");
  return /^[A-Za-z0-9_]{3,64}$/.test(name) ? `https://t.me/${name}` : null;
};

export function TelegramBotDialog({ c, start, onClose, onRetry }: { c: Connection; start: TelegramStart; onClose: () => void; onRetry: () => void }) {
  const t = useTranslations("app.connections.telegram");
  const tf = useTranslations("app.connections.flow");
  const { client, bumpConnections } = useApp();
  const touch = useTouchDevice();
  const [phase, setPhase] = useState<"waiting" | "connected" | "expired">("waiting");
  const [bot, setBot] = useState<string | null>(null);
  const [startLink, setStartLink] = useState<string | null>(null);
  const [token, setToken] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [claimNote, setClaimNote] = useState(false);
  const managed = start.mode === "managed";
  const link = managed ? start.link : startLink;
  const watching = phase === "waiting" && link !== null && start.flowId !== null;

  useEffect(() => {
    if (!watching || !start.flowId) return;
    const flowId = start.flowId;
    return repeat(
      async (live) => {
        try {
          const a = await client.pollConnection(c.id, flowId);
          if (!live() || !isPlainObject(a)) return TELEGRAM_POLL_MS;
          if (a.state === "connected") {
            const account = typeof a.account === "string" && a.account ? a.account : null;
            patchConnection(c.id, { state: "connected", ...(account ? { account } : {}) });
            bumpConnections();
            setBot(account);
            setPhase("connected");
            return null;
          }
          if (a.state === "not_connected") {
            setPhase("expired");
            return null;
          }
        } catch {
          // A failed poll says nothing about the bot: the next one asks again.
        }
        return TELEGRAM_POLL_MS;
      },
      { first: TELEGRAM_POLL_MS },
    );
  }, [watching, start.flowId, c.id, client, bumpConnections]);

  useEffect(() => {
    if (!managed || phase !== "waiting") return;
    const handle = setTimeout(() => setClaimNote(true), CLAIM_NOTE_MS);
    return () => clearTimeout(handle);
  }, [managed, phase]);

  const sendToken = async () => {
    if (!start.flowId || !token.trim()) return;
    setSending(true);
    setError(null);
    try {
      const a = await client.telegramOwnToken(start.flowId, token.trim());
      const next = outside(isPlainObject(a) && typeof a.startLink === "string" ? a.startLink : null);
      if (!next) throw new Error(t("noStartLink"));
      setStartLink(next);
    } catch (e) {
      // The token stays in the field for another try.
      setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };

  const title = tf("connectTitle", { name: c.name });
  if (phase === "connected") {
    const chat = bot ? telegramChatUrl(bot) : null;
    return (
      <Modal open onClose={onClose} size="sm" title={title} footer={<Button onClick={onClose}>{t("done")}</Button>}>
        <div data-flow="telegram_bot" data-flow-state="connected" className={styles.flowBody}>
          <CheckDraw title={t("connected")} text={[bot ? t("chatWith", { bot }) : "", t("saidHello")].filter(Boolean).join("\n")} />
          {chat && (
            <Button variant="primary" data-autofocus onClick={() => open(chat)} data-open-chat>
              {t("openChat")}
            </Button>
          )}
        </div>
      </Modal>
    );
  }
  if (phase === "expired") {
    return (
      <Modal
        open
        onClose={onClose}
        size="sm"
        title={t("expiredTitle")}
        description={t("expiredBody")}
        footer={
          <>
            <Button onClick={onClose}>{tf("cancel")}</Button>
            <Button variant="primary" data-autofocus onClick={onRetry}>
              {tf("tryAgain")}
            </Button>
          </>
        }
      >
        <div data-flow="telegram_bot" data-flow-state="expired" />
      </Modal>
    );
  }
  if (managed) {
    return (
      <Modal open onClose={onClose} size="sm" title={title} description={touch ? t("managedLeadTouch") : t("managedLead")}>
        <div data-flow="telegram_bot" data-flow-state="waiting" data-mode="managed" className={styles.flowBody}>
          {link && !touch && <QrCode value={link} label={t("qrLabel")} testId="telegram" />}
          {link && (
            <Button variant="primary" data-autofocus onClick={() => open(link)} data-open-telegram>
              {t("openTelegram")}
            </Button>
          )}
          <p role="status" className={styles.muted}>
            {t("waiting")}
          </p>
          {claimNote && start.claimLink && (
            <p className={links.note} data-claim-note>
              {t("claimNote")}{" "}
              <button type="button" className={styles.linkButton} onClick={() => open(start.claimLink)}>
                {t("claimLink")}
              </button>
            </p>
          )}
        </div>
      </Modal>
    );
  }
  return (
    <Modal open onClose={onClose} size="sm" title={title} description={startLink ? t("lastStep") : t("ownLead")}>
      <div data-flow="telegram_bot" data-flow-state="waiting" data-mode="own" className={styles.flowBody}>
        {startLink ? (
          <>
            {!touch && <QrCode value={startLink} label={t("qrLabelBot")} testId="telegram-bot" />}
            <Button variant="primary" data-autofocus onClick={() => open(startLink)} data-open-bot>
              {t("openBot")}
            </Button>
            <p role="status" className={styles.muted}>
              {t("waiting")}
            </p>
          </>
        ) : (
          <form
            className={links.form}
            onSubmit={(e) => {
              e.preventDefault();
              void sendToken();
            }}
          >
            <ol className={links.steps}>
              <li>{t("step1")}</li>
              <li>{t("step2")}</li>
              <li>{t("step3")}</li>
            </ol>
            {start.botFatherUrl && (
              <Button onClick={() => open(start.botFatherUrl)} data-open-botfather>
                {t("openBotFather")}
              </Button>
            )}
            <label className={styles.field}>
              <span>{t("tokenLabel")}</span>
              <SecretInput value={token} onChange={(e) => setToken(e.target.value)} placeholder="123456789:AAH…" data-autofocus data-bot-token />
            </label>
            <p className={links.note}>{t("tokenNote")}</p>
            {error && (
              <p role="alert" className={links.error}>
                {error}
              </p>
            )}
            <div className={styles.flowActions}>
              <Button type="submit" variant="primary" disabled={!token.trim() || sending}>
                {t("continue")}
              </Button>
            </div>
          </form>
        )}
      </div>
    </Modal>
  );
}

const SERVICE_OF: Record<string, QrService> = { whatsapp: "whatsapp", telegram_account: "telegram" };
export const qrServiceOf = (id: string): QrService | null => SERVICE_OF[id] ?? null;

function qrApi(client: ReturnType<typeof useApp>["client"], service: QrService): QrLinkApi {
  return service === "telegram"
    ? { start: () => client.telegramLinkStart(), status: () => client.telegramLinkStatus(), password: (p) => client.telegramLinkPassword(p), unlink: () => client.telegramUnlink() }
    : { start: () => client.whatsappLinkStart(), status: () => client.whatsappLinkStatus(), unlink: () => client.whatsappUnlink() };
}

export function QrLinkDialog({ c, service, onClose }: { c: Connection; service: QrService; onClose: () => void }) {
  const t = useTranslations("app.connections.qr");
  const tf = useTranslations("app.connections.flow");
  const { client, bumpConnections } = useApp();
  const [view, setView] = useState<QrLinkView | null>(null);
  const run = useRef<QrLinkRun | null>(null);
  const [password, setPassword] = useState("");
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);

  useEffect(() => {
    const r = new QrLinkRun(qrApi(client, service), setView);
    run.current = r;
    r.begin();
    return () => r.close();
  }, [client, service]);

  const connected = view?.status === "connected";
  useEffect(() => {
    if (!connected) return;
    patchConnection(c.id, { state: "connected", ...(view?.account ? { account: view.account } : {}) });
    bumpConnections();
  }, [connected, c.id, view?.account, bumpConnections]);

  const send = async () => {
    if (!password) return;
    setSending(true);
    setSendError(null);
    try {
      await run.current?.sendPassword(password);
    } catch (e) {
      setSendError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };

  const shown = view ? qrDisplay(view, service) : "preparing";
  const name = c.name;
  return (
    <Modal open onClose={onClose} size="sm" title={tf("connectTitle", { name })} footer={connected ? <Button onClick={onClose}>{t("done")}</Button> : undefined}>
      <div data-flow="qr_link" data-flow-state={shown} className={styles.flowBody}>
        {shown === "qr" && view?.qr && (
          <>
            <QrCode value={view.qr} label={t("qrLabel", { name })} testId={service} />
            <ol className={links.steps}>
              <li>{t(`${service}.step1`)}</li>
              <li>{t(`${service}.step2`)}</li>
              <li>{t(`${service}.step3`)}</li>
            </ol>
            <p className={links.note}>{t(`${service}.refresh`)}</p>
          </>
        )}
        {shown === "password" && (
          <form
            className={links.form}
            onSubmit={(e) => {
              e.preventDefault();
              void send();
            }}
          >
            <p>{t("passwordLead")}</p>
            <label className={styles.field}>
              <span>{view?.hint ? t("passwordHint", { hint: view.hint }) : t("password")}</span>
              <SecretInput value={password} onChange={(e) => setPassword(e.target.value)} autoComplete="current-password" data-autofocus data-link-password />
            </label>
            {(sendError ?? view?.error) && (
              <p role="alert" className={links.error}>
                {sendError ?? view?.error}
              </p>
            )}
            <div className={styles.flowActions}>
              <Button type="submit" variant="primary" disabled={!password || sending}>
                {t("continue")}
              </Button>
            </div>
          </form>
        )}
        {shown === "connected" && <CheckDraw title={view?.account ? tf("connectedAsLine", { account: view.account }) : tf("connected")} text={t(`${service}.explain`)} />}
        {shown === "error" && (
          <>
            <p role="alert">{view?.error ?? t("failed", { name })}</p>
            <div className={styles.flowActions}>
              <Button variant="primary" data-autofocus onClick={() => run.current?.begin()}>
                {tf("tryAgain")}
              </Button>
            </div>
          </>
        )}
        {(shown === "waking" || shown === "linking" || shown === "preparing") && (
          <p role="status" className={styles.muted}>
            {shown === "waking" ? t("waking") : shown === "linking" ? t("linking", { name }) : t("preparing")}
          </p>
        )}
        {view?.reconnecting && (
          <p role="status" className={links.note} data-reconnecting>
            {t("reconnecting", { detail: view.reconnecting })}
          </p>
        )}
      </div>
    </Modal>
  );
}
