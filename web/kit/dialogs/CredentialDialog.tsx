// The agent needs a login or details to go on: the first waiting credential request as a
// dialog. Values go straight to the user's vault through the service; the agent never sees
// them in the chat.

import { useId, useState, type FormEvent } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { ProviderLogo } from "../icons/providers";
import { Button } from "../Button";
import { SecretInput, TextInput } from "../controls";
import { Modal } from "../Modal";
import { Notice } from "../states";
import type { CredentialRequest } from "../../core/session/credentials";
import styles from "./modals.module.css";
import { lookupTable } from "../../core/guards";

export const SITE_SIGNIN_KEY = "quarn:site-signin";

export interface CredentialClient {
  fulfilCredential(id: string, values: Record<string, string>): Promise<unknown>;
  declineCredential(id: string): Promise<unknown>;
  socialCredential(id: string, provider: string, site?: string | null): Promise<unknown>;
}

export interface CredentialDialogProps {
  queue: readonly CredentialRequest[];
  client: CredentialClient;
  /** Takes the answered request out of the queue (and remembers it). */
  onResolved: (id: string) => void;
  toast: (text: string, kind?: "info" | "success" | "error") => void;
  onConnectionsChanged?: () => void;
  navigate?: (path: string) => void;
  /** Whether the user's own browser extension is connected. */
  extensionConnected?: boolean;
  /** Sites offered while typing a site login's address. */
  sites?: readonly string[];
}

/** The host name of a site address, or the text as typed when it is not one. */
export function siteName(text: string): string {
  const t = text.trim();
  if (!t) return "";
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(t) ? t : `https://${t}`).hostname.replace(/^www\./, "") || t;
  } catch {
    return t;
  }
}

/** The hand-off the chat page picks up: sign in to the site in the live browser view. */
export function leaveSiteSignIn(site: string, provider: string, typed: boolean, ask: string, now = Date.now()): void {
  const record = { site, provider, ...(typed ? { ask } : {}), at: now };
  try {
    sessionStorage.setItem(SITE_SIGNIN_KEY, JSON.stringify(record));
  } catch {
    // Without session storage the toast still says what to do.
  }
  window.dispatchEvent(new CustomEvent(SITE_SIGNIN_KEY, { detail: record }));
}

export function CredentialDialog({ queue, client, onResolved, toast, onConnectionsChanged, navigate, extensionConnected = false, sites = [] }: CredentialDialogProps) {
  const t = useTranslations("app.modals.credential");
  const request = queue[0] ?? null;
  const [values, setValues] = useState<Record<string, string>>({});
  const [typedSite, setTypedSite] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const formId = useId();
  const siteListId = useId();

  // A new request starts with empty fields.
  const [shownId, setShownId] = useState(request?.id);
  if (request?.id !== shownId) {
    setShownId(request?.id);
    setValues({});
    setTypedSite("");
    setError("");
    setBusy(false);
  }

  if (!request) return <Modal open={false} onClose={() => undefined} />;

  const siteLogin = request.kind === "site_login";
  const givenSite = request.origin ? siteName(request.origin) : "";
  const site = givenSite || siteName(typedSite);
  const complete = request.fields.every((f) => (values[f.name] ?? "").trim() !== "") && (!siteLogin || site !== "");
  const waiting = queue.length - 1;

  const act = async (work: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (err) {
      setError(errorMessage(err));
      setBusy(false);
    }
  };

  const save = (e?: FormEvent) => {
    e?.preventDefault();
    if (!complete || busy) return;
    const sent: Record<string, string> = { ...values };
    if (siteLogin && !givenSite) sent.site = site;
    void act(async () => {
      await client.fulfilCredential(request.id, sent);
      setValues({});
      onResolved(request.id);
      toast(t("saved", { service: request.service || site }), "success");
      onConnectionsChanged?.();
    });
  };

  const decline = () =>
    void act(async () => {
      await client.declineCredential(request.id);
      onResolved(request.id);
    });

  const social = (provider: string) =>
    void act(async () => {
      const typed = !givenSite;
      await client.socialCredential(request.id, provider, typed ? site : undefined);
      setValues({});
      onResolved(request.id);
      toast(t("social.started", { site }), "info");
      leaveSiteSignIn(site, provider, typed, t("social.ask", { site }));
      if (typed) navigate?.("/app");
    });

  const title = siteLogin ? (site ? t("titleSite", { site }) : t("titleSiteUnknown")) : t("title", { service: request.service });
  const note = siteLogin ? t("noteSite", { site: site || request.service }) : request.scope ? t("noteScope", { scope: request.scope }) : t("note");

  return (
    <Modal
      open
      // Closing is putting it off: the request stays queued until answered.
      onClose={() => undefined}
      dismissable={false}
      title={title}
      description={request.reason ?? undefined}
      footer={
        <>
          <Button variant="plain" disabled={busy} onClick={decline}>
            {t("decline")}
          </Button>
          <Button variant="primary" type="submit" form={formId} disabled={!complete || busy}>
            {t("save")}
          </Button>
        </>
      }
    >
      <form id={formId} className={styles.form} onSubmit={save} autoComplete="off">
        {error && <Notice tone="danger">{error}</Notice>}
        {siteLogin && !givenSite && (
          <div className={styles.field}>
            <label htmlFor={`${formId}-site`} className={styles.label}>
              {t("site")}
            </label>
            <TextInput
              id={`${formId}-site`}
              value={typedSite}
              list={sites.length ? siteListId : undefined}
              placeholder={t("sitePlaceholder")}
              inputMode="url"
              onChange={(e) => setTypedSite(e.target.value)}
            />
            {sites.length > 0 && (
              <datalist id={siteListId}>
                {sites.map((s) => (
                  <option key={s} value={s} />
                ))}
              </datalist>
            )}
          </div>
        )}
        {request.fields.map((f) => {
          const id = `${formId}-${f.name}`;
          const common = {
            id,
            name: f.name,
            value: values[f.name] ?? "",
            onChange: (e: { target: { value: string } }) => setValues((v) => ({ ...v, [f.name]: e.target.value })),
          };
          return (
            <div key={f.name} className={styles.field}>
              <label htmlFor={id} className={styles.label}>
                {f.label}
              </label>
              {f.secret ? <SecretInput {...common} /> : <TextInput {...common} autoComplete="off" spellCheck={false} />}
            </div>
          );
        })}
        {siteLogin && request.social && request.social.length > 0 && (
          <div className={styles.social}>
            {request.social.map((provider) => (
              <Button key={provider} variant="plain" disabled={busy || !site} onClick={() => social(provider)} className={styles.socialButton}>
                <ProviderLogo provider={provider} size={16} />
                {t("social.continue", { provider: providerName(provider) })}
              </Button>
            ))}
          </div>
        )}
        {siteLogin && site && (
          <p className={styles.small}>
            {extensionConnected ? (
              t("extension.connected", { site })
            ) : (
              <>
                {t("extension.ask", { site })}{" "}
                <a
                  href="/app/connections"
                  className={styles.inlineLink}
                  onClick={(e) => {
                    if (!navigate) return;
                    e.preventDefault();
                    navigate("/app/connections");
                  }}
                >
                  {t("extension.connect")}
                </a>
              </>
            )}
          </p>
        )}
        <p className={styles.small}>{note}</p>
        {waiting > 0 && <p className={styles.waiting}>{t("waiting", { count: waiting })}</p>}
      </form>
    </Modal>
  );
}

const PROVIDER_NAMES: Record<string, string> = lookupTable({ google: "Google", apple: "Apple", microsoft: "Microsoft", facebook: "Facebook", github: "GitHub" });
const providerName = (id: string) => PROVIDER_NAMES[id] ?? id.charAt(0).toUpperCase() + id.slice(1);
