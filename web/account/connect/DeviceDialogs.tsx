// Connecting a computer (the desktop app connects itself, or a code it shows is approved here)
// and a browser (its extension, set up by the steps below, or Safari and Quarn's own Chrome
// window on this computer through the desktop's switches).

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { errorMessage } from "../../core/client/errors";
import { getHost } from "../../core/host/current";
import type { BrowserSwitch, Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { relativeTime } from "../../core/format";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { copyText } from "../../kit/clipboard";
import { confirmDialog } from "../../kit/confirm";
import { Toggle } from "../../kit/controls";
import { Spinner } from "../../kit/icons/marks";
import { Modal } from "../../kit/Modal";
import { approveNodeByCode, pairErrorText } from "../devices/pairing";
import { connectionsOnline, readConnections, type Connection } from "./catalogue";
import { ConnectThisComputerButton } from "./ConnectThisComputerButton";
import { useConnections } from "./store";
import { downloadUrl, DOWNLOAD_PATHS } from "./logic";
import styles from "./connections.module.css";
import links from "./links.module.css";

export const CHECK_AGAIN_MIN_MS = 600;
export const CHROME_STORE_URL = "https://chromewebstore.google.com/detail/quarn-ai/ambrelquarnaiextension";
const CHROME_ZIP = "/dl/quarn-ai-chrome.zip";

/** A code typed in, confirmed with the user (who sees the device and where it asked from), then approved. */
function PairCodeForm({ label, button, onApproved, open: startOpen, fold }: { label: string; button: string; onApproved: (name: string) => void; open?: boolean; fold?: string }) {
  const t = useTranslations("app.connections.devices");
  const tp = useTranslations("app.lib.pairConfirm");
  const { client } = useApp();
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const send = async () => {
    const typed = code.trim();
    if (!typed) return;
    setBusy(true);
    setError(null);
    try {
      const name = await approveNodeByCode(client, typed, { confirm: confirmDialog, t: tp });
      if (name !== null) {
        setCode("");
        onApproved(name);
      }
    } catch (e) {
      // The code stays for another try.
      setError(pairErrorText(e, tp));
    } finally {
      setBusy(false);
    }
  };
  const form = (
    <form
      className={links.form}
      data-pair-form
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <label className={styles.field}>
        <span>{label}</span>
        <input value={code} onChange={(e) => setCode(e.target.value)} placeholder="ABCD-2345" autoComplete="off" autoCapitalize="characters" spellCheck={false} data-pair-code-input />
      </label>
      {error && (
        <p role="alert" className={links.error}>
          {error}
        </p>
      )}
      <div className={styles.flowActions}>
        <Button type="submit" variant="primary" disabled={!code.trim() || busy}>
          {busy ? t("checking") : button}
        </Button>
      </div>
    </form>
  );
  if (!fold) return form;
  return (
    <details className={links.fold} open={startOpen}>
      <summary>{fold}</summary>
      {form}
    </details>
  );
}

export function ComputerDialog({ c, onClose }: { c: Connection; onClose: () => void }) {
  const t = useTranslations("app.connections.devices");
  const tf = useTranslations("app.connections.flow");
  const ti = useTranslations("app.connections.info");
  const { client, toast, bumpConnections } = useApp();
  const phone = getHost().kind === "mobile";
  const added = (name: string) => {
    toast(ti("added", { name }), "success");
    bumpConnections();
    onClose();
  };
  return (
    <Modal open onClose={onClose} size="sm" title={tf("connectTitle", { name: c.name })} description={t("computerLead")}>
      <div data-flow="node_pair" className={styles.flowBody}>
        {!phone && (
          <ConnectThisComputerButton
            isConnected={async () => readConnections(await client.connections()).some((x) => x.id === c.id && x.state === "connected")}
            onConnected={() => added(c.name)}
          />
        )}
        <PairCodeForm fold={t("codeFold")} open={phone} label={t("computerCode")} button={t("approveComputer")} onApproved={added} />
      </div>
    </Modal>
  );
}

/** A desktop switch of a browser: read on open and after a failure; "cancelled" (the user said no) is no failure. */
function BrowserSwitchRow({ sw, label, title, body }: { sw: BrowserSwitch; label: string; title?: string; body?: string }) {
  const t = useTranslations("app.connections.devices");
  const [on, setOn] = useState<boolean | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const read = () =>
    sw.enabled().then(
      (v) => setOn(v),
      () => setOn(null),
    );
  useEffect(() => {
    let live = true;
    sw.enabled().then(
      (v) => live && setOn(v),
      () => live && setOn(null),
    );
    return () => {
      live = false;
    };
  }, [sw]);
  const flip = async (next: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await sw.set(next);
      setOn(next);
    } catch (e) {
      const text = errorMessage(e);
      if (text !== "cancelled") setError(text);
      await read();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className={links.switchRow} data-browser-switch={label}>
      <div className={links.switchText}>
        {title && <strong>{title}</strong>}
        {body && <span>{body}</span>}
        {on === null && <span className={styles.muted}>{t("helperOff")}</span>}
        {error && (
          <span role="alert" className={links.error}>
            {error}
          </span>
        )}
      </div>
      <Toggle checked={on === true} onChange={(v) => void flip(v)} label={label} disabled={on === null || on === undefined || busy} />
    </div>
  );
}

export function ChromeSetupSteps({ host = getHost() }: { host?: Host }) {
  const t = useTranslations("app.connections.devices.chrome");
  const [copied, setCopied] = useState(false);
  const zip = host.kind === "web" ? CHROME_ZIP : host.origin().replace(/\/+$/, "") + CHROME_ZIP;
  return (
    <div className={links.form} data-setup="chrome">
      <ol className={links.steps}>
        <li>
          {t("step1")}{" "}
          <button type="button" className={styles.linkButton} onClick={() => void host.openExternal(CHROME_STORE_URL)}>
            {t("openStore")}
          </button>
          <br />
          {t("sameIn")}
        </li>
        <li>
          <strong>{t("connectTitle")}</strong> {t("connect")}
        </li>
      </ol>
      <details className={links.fold}>
        <summary>{t("byHand")}</summary>
        <ol className={links.steps}>
          <li>
            <a href={zip} className={styles.linkButton} download>
              {t("download")}
            </a>
          </li>
          <li>
            {t("unzip")}
          </li>
          <li>
            {t("openExtensions")}{" "}
            <button
              type="button"
              className={styles.linkButton}
              onClick={() =>
                void copyText("chrome://extensions").then((ok) => {
                  if (ok) setCopied(true);
                })
              }
            >
              {copied ? t("copied") : t("copy")}
            </button>
          </li>
          <li>{t("loadUnpacked")}</li>
        </ol>
      </details>
      {host.kind === "desktop" && host.caps.node && host.quarnChrome && <BrowserSwitchRow sw={host.quarnChrome} title={t("quarnChromeTitle")} body={t("quarnChromeBody")} label={t("quarnChromeSwitch")} />}
    </div>
  );
}

export function SafariSetupSteps({ host = getHost() }: { host?: Host }) {
  const t = useTranslations("app.connections.devices.safari");
  const safari = host.safari;
  return (
    <div className={links.form} data-setup="safari">
      <ol className={links.steps}>
        {!safari && (
          <li>
            {t("install")}{" "}
            <a href={downloadUrl(DOWNLOAD_PATHS.mac, host)} className={styles.linkButton}>
              {t("download")}
            </a>
          </li>
        )}
        <li>{safari ? t("enableSwitch") : t("enable")}</li>
        <li>{t("appleEvents")}</li>
        <li>{t("firstUse")}</li>
      </ol>
      {safari && <BrowserSwitchRow sw={safari} label={t("switch")} />}
      <p className={links.note}>{t("systemSettings")}</p>
      {safari?.requestAccess && (
        <Button size="sm" onClick={() => void safari.requestAccess!().catch(() => undefined)}>
          {t("openAutomation")}
        </Button>
      )}
    </div>
  );
}

export function BrowserDialog({ c, browser, onClose, onDisconnect }: { c: Connection; browser: "chrome" | "safari"; onClose: () => void; onDisconnect?: (c: Connection) => void }) {
  const t = useTranslations("app.connections.devices");
  const { toast, bumpConnections, devices } = useApp();
  useSyncExternalStore(devices.subscribe, devices.getState, devices.getState);
  // The shared list, so a live update or another page's reload shows here too.
  const { list, reload } = useConnections();
  const record = list?.find((x) => x.id === c.id) ?? c;
  const state = connectionsOnline(record, (id) => devices.online(id));
  const connected = record.state === "connected";
  const offline = state?.stale === true;
  const [checking, setChecking] = useState(false);
  const codeRef = useRef<HTMLDivElement>(null);
  const name = c.name;

  const checkAgain = async () => {
    setChecking(true);
    const floor = new Promise((r) => setTimeout(r, CHECK_AGAIN_MIN_MS));
    try {
      await Promise.all([reload(), devices.refresh(), floor]);
    } catch (e) {
      toast(errorMessage(e), "error");
    } finally {
      setChecking(false);
    }
  };

  const title = connected ? (offline ? t("reconnect", { name }) : t("isConnected", { name })) : t("connectName", { name });
  const online = state?.browsers.filter((b) => b.online).map((b) => b.name) ?? [];
  const latest = state?.latest;
  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={title}
      description={t(browser === "safari" ? "descriptionSafari" : "descriptionChrome")}
      footer={
        <>
          {browser === "chrome" && connected && onDisconnect && (
            <Button variant="quiet" onClick={() => onDisconnect(record)} data-browser-disconnect>
              {t("disconnect")}
            </Button>
          )}
          <Button variant="primary" onClick={onClose}>
            {connected ? t("done") : t("notNow")}
          </Button>
        </>
      }
    >
      <div data-flow="extension" data-flow-state={connected ? (offline ? "offline" : "connected") : "setup"} className={styles.flowBody}>
        {connected && !offline && <p data-browser-connected>{t("connectedTo", { account: online.length ? online.join(", ") : (record.account ?? name) })}</p>}
        {connected && offline && (
          <div className={links.form} data-browser-offline>
            <strong>{t("offline")}</strong>
            {latest && <p className={styles.muted}>{latest.lastSeenAt ? t("lastSeen", { name: latest.name, when: relativeTime(Date.parse(latest.lastSeenAt)) }) : t("notSeen", { name: latest.name })}</p>}
            <p className={styles.muted}>{t(browser === "safari" ? "helpSafari" : "helpChrome")}</p>
            <div className={links.actions}>
              <Button size="sm" onClick={() => void checkAgain()} disabled={checking} data-check-again>
                {checking ? <Spinner size={14} /> : null} {t("checkAgain")}
              </Button>
              <Button size="sm" variant="quiet" onClick={() => codeRef.current?.scrollIntoView({ block: "center" })}>
                {t("setUpAgain")}
              </Button>
            </div>
          </div>
        )}
        {browser === "safari" ? <SafariSetupSteps /> : <ChromeSetupSteps />}
        <div ref={codeRef}>
          <PairCodeForm
            label={t("haveCode")}
            button={t("approveBrowser")}
            onApproved={(approved) => {
              toast(t("browserConnected", { name: approved }), "success");
              bumpConnections();
              void checkAgain();
            }}
          />
        </div>
      </div>
    </Modal>
  );
}
