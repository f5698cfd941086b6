// The server badge of the sign-in pages and the "Choose a server" dialog behind it: the built-in
// service or a self-hosted server, found from its address and trusted by the user.

import { useId, useState, type FormEvent } from "react";
import { Button, Modal, Notice, TextInput, cx } from "../../kit";
import { AppIcon } from "../../kit/icons/app";
import { CommandError } from "../../core/bridge";
import type { ServerServices } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { normaliseServerInput, ServerError } from "./address";
import { chooseServer } from "./choose";
import { discoverServer, type DiscoveredServer } from "./discover";
import form from "../signin/signin.module.css";
import styles from "./server.module.css";

/** The host of the current server as shown on the badge: no scheme, no path. */
export function serverHostName(server: ServerServices): string | null {
  const origin = server.current?.origin;
  if (!origin) return null;
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}

export function ServerBadge({ server, className }: { server: ServerServices; className?: string }) {
  const t = useTranslations("app.selfHosted.server");
  const [open, setOpen] = useState(false);
  const host = serverHostName(server) ?? t("cloud");
  return (
    <>
      <Button variant="quiet" size="sm" className={cx(styles.badge, className)} onClick={() => setOpen(true)} data-testid="server-badge">
        <AppIcon name="globe" className={styles.badgeIcon} />
        <span>{t("badge", { host })}</span>
      </Button>
      <ServerDialog open={open} server={server} onClose={() => setOpen(false)} />
    </>
  );
}

const errorKey = (err: unknown): string => (err instanceof ServerError ? err.code : "failed");

export function ServerDialog({ open, server, onClose }: { open: boolean; server: ServerServices; onClose: () => void }) {
  const t = useTranslations("app.selfHosted.server");
  const ids = { address: useId(), note: useId(), trust: useId() };
  const [kind, setKind] = useState<"cloud" | "self">(server.current ? "self" : "cloud");
  const [address, setAddress] = useState(server.current?.origin ?? "");
  const [error, setError] = useState<string | null>(null);
  // A desktop refusal is shown in its own words.
  const [refusal, setRefusal] = useState<string | null>(null);
  const [found, setFound] = useState<DiscoveredServer | null>(null);
  const [trusted, setTrusted] = useState(false);
  const [busy, setBusy] = useState(false);

  const fail = (err: unknown) => {
    if (err instanceof CommandError && err.message) setRefusal(err.message);
    else setError(errorKey(err));
  };

  const choose = async (choice: Parameters<ServerServices["choose"]>[0]) => {
    setBusy(true);
    setError(null);
    setRefusal(null);
    try {
      await chooseServer(server, choice);
    } catch (err) {
      fail(err);
    } finally {
      setBusy(false);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setError(null);
    setRefusal(null);
    if (kind === "cloud") {
      if (server.current) await choose(null);
      else onClose();
      return;
    }
    setBusy(true);
    try {
      const input = normaliseServerInput(address);
      const discovered = await discoverServer(input.origin, server.discover);
      setTrusted(false);
      setFound(discovered);
    } catch (err) {
      setError(errorKey(err));
    } finally {
      setBusy(false);
    }
  };

  const connect = () => {
    if (!found) return;
    void choose({ origin: found.origin, apiUrl: found.apiUrl, edgeUrl: found.edgeUrl, webUrl: found.webUrl });
  };

  const close = () => {
    if (busy) return;
    setFound(null);
    setError(null);
    setRefusal(null);
    onClose();
  };

  const problem = refusal ?? (error ? t(`errors.${error}`) : null);

  if (found) {
    const host = new URL(found.origin).host;
    const blocked = busy || (found.otherHosts.length > 0 && !trusted);
    return (
      <Modal
        open={open}
        onClose={close}
        dismissable={!busy}
        size="sm"
        title={t("confirmTitle")}
        footer={
          <>
            <Button onClick={() => setFound(null)} disabled={busy}>
              {t("back")}
            </Button>
            <Button variant="primary" onClick={connect} disabled={blocked}>
              {t("connect")}
            </Button>
          </>
        }
      >
        <div className={styles.stack}>
          <p className={styles.host}>
            <AppIcon name="globe" className={styles.hostIcon} />
            {host}
          </p>
          <p className={styles.text}>{t("confirmBody")}</p>
          {found.insecure && <Notice tone="warning">{t("insecureNote")}</Notice>}
          {found.otherHosts.length > 0 && (
            <div className={styles.others}>
              <p className={styles.text}>{t("otherHosts")}</p>
              <ul className={styles.hostList}>
                {found.otherHosts.map((h) => (
                  <li key={h}>{h}</li>
                ))}
              </ul>
              <label className={styles.check} htmlFor={ids.trust}>
                <input id={ids.trust} type="checkbox" checked={trusted} disabled={busy} onChange={(e) => setTrusted(e.target.checked)} />
                {t("trustOthers")}
              </label>
            </div>
          )}
          {found.needsSetup && <Notice tone="info">{t("needsSetup")}</Notice>}
          {problem && <Notice tone="danger">{problem}</Notice>}
        </div>
      </Modal>
    );
  }

  return (
    <Modal
      open={open}
      onClose={close}
      dismissable={!busy}
      size="sm"
      title={t("title")}
      footer={
        <>
          <Button onClick={close} disabled={busy}>
            {t("cancel")}
          </Button>
          <Button variant="primary" type="submit" form={ids.address + "-form"} disabled={busy}>
            {t("continue")}
          </Button>
        </>
      }
    >
      <form id={ids.address + "-form"} className={styles.stack} onSubmit={(e) => void submit(e)} noValidate>
        <fieldset className={styles.choices} disabled={busy}>
          <legend className="visually-hidden">{t("title")}</legend>
          <label className={styles.choice}>
            <input type="radio" name="server-kind" checked={kind === "cloud"} onChange={() => setKind("cloud")} />
            <span className={styles.choiceText}>
              <span className={styles.choiceTitle}>{t("cloud")}</span>
              <span className={styles.choiceHint}>{t("cloudHint")}</span>
            </span>
          </label>
          <label className={styles.choice}>
            <input type="radio" name="server-kind" checked={kind === "self"} onChange={() => setKind("self")} />
            <span className={styles.choiceText}>
              <span className={styles.choiceTitle}>{t("selfHosted")}</span>
              <span className={styles.choiceHint}>{t("selfHostedHint")}</span>
            </span>
          </label>
        </fieldset>
        {kind === "self" && (
          <div className={form.field}>
            <label htmlFor={ids.address} className={form.label}>
              {t("address")}
            </label>
            <TextInput
              id={ids.address}
              value={address}
              placeholder={t("placeholder")}
              autoComplete="url"
              spellCheck={false}
              disabled={busy}
              aria-describedby={ids.note}
              aria-invalid={error ? true : undefined}
              onChange={(e) => setAddress(e.target.value)}
            />
            <p id={ids.note} className={styles.note}>
              {t("localNote")}
            </p>
          </div>
        )}
        {problem && <Notice tone="danger">{problem}</Notice>}
        <p className={styles.note}>{t("separate")}</p>
      </form>
    </Modal>
  );
}
