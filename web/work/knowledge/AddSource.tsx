// Adding a source to a space: the providers (uploads open the file dialog; HubSpot is coming
// soon), then the provider's paste field. A provider whose outside account is not connected asks
// for it first: "Connect {name}" starts the connection, and the dialog goes on by itself when the
// "connection" event says it is made; a connection the service does not offer is left to the
// Connections page in a new tab.

import { useEffect, useId, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useApp } from "../../core/session/context";
import { startConnect } from "../../kit/connect";
import { TextArea } from "../../kit/controls";
import { AppIcon, type AppIconName } from "../../kit/icons/app";
import { Notice } from "../../kit/states";
import { useWork } from "../context";
import { WorkButton, WorkDialog, WorkField } from "../kit";
import { SOURCE_PROVIDERS, providerGlyph } from "../labels";
import { PASTE_PROVIDERS, readPaste, type PasteProvider } from "./paste";
import styles from "./spaces.module.css";

/** The outside connection each provider reads through; none for uploads and web pages. */
export const PROVIDER_CONNECTION: Readonly<Record<PasteProvider, string | null>> = {
  drive: "google",
  slack: "slack",
  notion: "notion",
  github: "github",
  confluence: "atlassian",
  jira: "atlassian",
  linear: "linear",
  web: null,
};
const CONNECTION_NAMES: Readonly<Record<string, string>> = { google: "Google", slack: "Slack", notion: "Notion", github: "GitHub", atlassian: "Atlassian", linear: "Linear" };

export type AddChoice = PasteProvider | "upload";
export const isAddChoice = (v: unknown): v is AddChoice => v === "upload" || (PASTE_PROVIDERS as readonly unknown[]).includes(v);

interface Connection {
  id: string;
  name: string;
  connected: boolean;
  account: string;
}

/** The user's connections, read again when one changes; null while loading. */
function useConnections(active: boolean): Connection[] | null {
  const app = useApp();
  const [list, setList] = useState<Connection[] | null>(null);
  useEffect(() => {
    if (!active) return;
    let live = true;
    app.client.connections().then(
      (answer) => {
        const raw = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.connections) ? answer.connections : [];
        if (live)
          setList(
            raw.filter(isPlainObject).map((c) => ({ id: String(c.id ?? ""), name: String(c.name ?? ""), connected: c.connected === true && c.needsReconnect !== true, account: typeof c.account === "string" ? c.account : "" })),
          );
      },
      () => live && setList((l) => l ?? []),
    );
    return () => {
      live = false;
    };
  }, [app.client, app.connectionsVersion, active]);
  return list;
}

const glyph = (p: string) => providerGlyph(p) as AppIconName;

export function AddSourceDialog({ open, onClose, spaceId, initial, onUpload, onAdded }: { open: boolean; onClose: () => void; spaceId: string; initial: AddChoice | null; onUpload: () => void; onAdded: () => void }) {
  const t = useTranslations("app.work.spaces.add");
  const [provider, setProvider] = useState<PasteProvider | null>(initial && initial !== "upload" ? initial : null);
  const choose = (p: AddChoice) => {
    if (p === "upload") {
      onClose();
      onUpload();
    } else setProvider(p);
  };
  return (
    <WorkDialog open={open} onClose={onClose} title={provider ? t("addProvider", { name: SOURCE_PROVIDERS[provider] }) : t("addSource")} sub={provider ? undefined : t("description")}>
      {provider ? (
        <ProviderForm key={provider} provider={provider} spaceId={spaceId} onBack={() => setProvider(null)} onAdded={() => (onAdded(), onClose())} />
      ) : (
        <ul className={styles.providers} data-providers="">
          {(["upload", ...PASTE_PROVIDERS, "hubspot"] as const).map((p) => (
            <li key={p}>
              <button type="button" className={styles.provider} disabled={p === "hubspot"} data-provider={p} onClick={() => p !== "hubspot" && choose(p)}>
                <AppIcon name={glyph(p)} size={18} />
                <span className={styles.rowMain}>
                  <span className={styles.rowTitle}>{SOURCE_PROVIDERS[p]}</span>
                  <span className={styles.muted}>{t(`hint.${p}`)}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </WorkDialog>
  );
}

function ProviderForm({ provider, spaceId, onBack, onAdded }: { provider: PasteProvider; spaceId: string; onBack: () => void; onAdded: () => void }) {
  const t = useTranslations("app.work.spaces.add");
  const { client, toast } = useWork();
  const ids = useId();
  const connectionId = PROVIDER_CONNECTION[provider];
  const connections = useConnections(connectionId !== null);
  const connection = connectionId ? (connections?.find((c) => c.id === connectionId) ?? null) : null;
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [connecting, setConnecting] = useState(false);

  if (connectionId && connections === null) return <p className={styles.muted}>{t("loading")}</p>;
  const name = connection?.name || CONNECTION_NAMES[connectionId ?? ""] || SOURCE_PROVIDERS[provider];
  if (connectionId && !connection?.connected) {
    return (
      <div className={styles.form} data-connect-first={connectionId}>
        <Notice tone="info">{t("connectFirst", { name })}</Notice>
        <div className={styles.actions}>
          {connection ? (
            <WorkButton
              kind="primary"
              icon="plug"
              busy={connecting}
              onClick={() => {
                setConnecting(true);
                startConnect(client, connection.id).then(
                  () => setConnecting(false),
                  (err: unknown) => {
                    setConnecting(false);
                    toast(errorMessage(err), "error");
                  },
                );
              }}
            >
              {t("connectNow", { name })}
            </WorkButton>
          ) : (
            <a className={styles.link} href="/app/connections" target="_blank" rel="noopener noreferrer" data-open-connections="">
              {t("openConnections")}
            </a>
          )}
          <WorkButton kind="ghost" onClick={onBack}>
            {t("back")}
          </WorkButton>
        </div>
      </div>
    );
  }

  const submit = async () => {
    const reading = readPaste(provider, text);
    if (!reading) return setError(t(`err.${provider}`));
    setBusy(true);
    try {
      await client.work.addSource(spaceId, { provider, label: `${SOURCE_PROVIDERS[provider]} · ${reading.label}`, config: reading.config });
      toast(t("added", { name: SOURCE_PROVIDERS[provider] }), "success");
      onAdded();
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className={styles.form}
      data-source-form={provider}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      {connection?.connected && <p className={styles.muted}>{connection.account ? t("usingConnectionAccount", { name, account: connection.account }) : t("usingConnection", { name })}</p>}
      {provider === "web" && <Notice tone="info">{t("webNotice")}</Notice>}
      <WorkField label={t(`field.${provider}`)} htmlFor={`${ids}-paste`} help={t(`hint.${provider}`)} error={error}>
        <TextArea
          id={`${ids}-paste`}
          rows={3}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setError(null);
          }}
        />
      </WorkField>
      <div className={styles.actions}>
        <WorkButton kind="primary" type="submit" busy={busy} disabled={!text.trim()}>
          {t("addSourceButton")}
        </WorkButton>
        <WorkButton kind="ghost" onClick={onBack}>
          {t("back")}
        </WorkButton>
      </div>
    </form>
  );
}
