// Single sign-on (owners and security admins): the identity provider over OIDC or SAML, "Require
// SSO", the values to paste into the provider, and SCIM provisioning with its bearer token. The
// client secret and the SCIM token live only in this page's state: the secret field starts empty
// and is sent only when typed; the token shows once and goes with the page.

import { useId, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { TextArea, TextInput, Toggle } from "../../kit/controls";
import { confirmDialog } from "../../kit/confirm";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workRelativeTime } from "../format";
import { CopyField, WorkBadge, WorkButton, WorkField, WorkLoader, WorkSection, WorkSegmented } from "../kit";
import { ssoPayload, type SsoErrors, type SsoForm, type SsoKind, type SsoSaved } from "./rules";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {});

interface Settings {
  saved: SsoSaved;
  form: SsoForm;
  enforce: boolean;
  updatedAt: string;
  sp: Rec;
  scim: { enabled: boolean; tokenCreatedAt: string };
}

function parseSettings(answer: unknown): Settings {
  const a = rec(answer);
  const config = rec(a.config);
  const kind = a.kind === "oidc" || a.kind === "saml" ? (a.kind as SsoKind) : null;
  const scim = rec(a.scim);
  return {
    saved: { kind, hasClientSecret: config.hasClientSecret === true, hasCertificate: Array.isArray(config.certFingerprints) && config.certFingerprints.length > 0 },
    form: {
      kind: kind ?? "oidc",
      enforce: a.enforce === true,
      issuer: str(config.issuer),
      clientId: str(config.clientId),
      clientSecret: "",
      metadataUrl: str(config.metadataUrl),
      entityId: str(config.idpIssuer),
      ssoUrl: str(config.entryPoint),
      certificate: "",
    },
    enforce: a.enforce === true,
    updatedAt: str(a.updatedAt),
    sp: rec(a.sp),
    scim: { enabled: scim.enabled === true, tokenCreatedAt: str(scim.tokenCreatedAt) },
  };
}

export default function Sso() {
  const t = useTranslations("app.work.admin.sso");
  const { client, cur } = useWork();
  const role = cur.membership.role;
  const allowed = role === "owner" || role === "security_admin";
  const load = useAsync(() => (allowed ? client.work.sso().then(parseSettings) : Promise.resolve(null)), [client, allowed]);
  if (!allowed) return <p className={styles.muted}>{t("onlyOwner")}</p>;
  return (
    <WorkLoader load={load}>
      {(settings) =>
        settings && (
          <div className={styles.main} data-sso="">
            <Provider settings={settings} onSaved={(s) => load.setData(s)} />
            <Paste settings={settings} />
            <Scim settings={settings} onChanged={(s) => load.setData(s)} />
          </div>
        )
      }
    </WorkLoader>
  );
}

function Provider({ settings, onSaved }: { settings: Settings; onSaved: (s: Settings) => void }) {
  const t = useTranslations("app.work.admin.sso");
  const { client, toast } = useWork();
  const [form, setForm] = useState<SsoForm>(settings.form);
  const [errors, setErrors] = useState<SsoErrors>({});
  const [failure, setFailure] = useState<string | null>(null);
  const busy = useBusy();
  const ids = useId();
  const set = (patch: Partial<SsoForm>) => setForm((old) => ({ ...old, ...patch }));
  const err = (field: keyof SsoErrors) => (errors[field] ? t(`errors.${errors[field]}`) : null);

  const save = () => {
    const result = ssoPayload(form, settings.saved);
    if ("errors" in result) {
      setErrors(result.errors);
      return;
    }
    setErrors({});
    setFailure(null);
    void busy.run(
      "save",
      async () => {
        const next = parseSettings(await client.work.saveSso(result.payload));
        onSaved(next);
        // The secret and certificate were sent; nothing of them stays in the page.
        setForm((old) => ({ ...old, clientSecret: "", certificate: "" }));
        toast(t("saved"), "success");
      },
      setFailure,
    );
  };

  return (
    <WorkSection
      title={t("idp.title")}
      sub={t("idp.sub")}
      actions={settings.saved.kind ? <WorkBadge tone="success">{t("idp.setUpSaved", { kind: settings.saved.kind.toUpperCase(), when: workRelativeTime(settings.updatedAt) })}</WorkBadge> : <WorkBadge>{t("idp.required")}</WorkBadge>}
    >
      <form
        className={styles.form}
        data-sso-form=""
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <WorkSegmented
          label={t("protocol")}
          value={form.kind}
          options={[
            { value: "oidc", label: "OIDC" },
            { value: "saml", label: "SAML" },
          ]}
          onChange={(kind) => {
            set({ kind });
            setErrors({});
          }}
        />
        {form.kind === "oidc" ? (
          <>
            <WorkField label={t("oidc.issuer")} help={t("oidc.issuerHelp")} error={err("issuer")} htmlFor={`${ids}-issuer`}>
              <TextInput id={`${ids}-issuer`} value={form.issuer} onChange={(e) => set({ issuer: e.target.value })} placeholder="https://" spellCheck={false} />
            </WorkField>
            <WorkField label={t("oidc.clientId")} error={err("clientId")} htmlFor={`${ids}-client`}>
              <TextInput id={`${ids}-client`} value={form.clientId} onChange={(e) => set({ clientId: e.target.value })} spellCheck={false} />
            </WorkField>
            <WorkField
              label={t("oidc.clientSecret")}
              help={settings.saved.kind === "oidc" && settings.saved.hasClientSecret ? t("oidc.secretSaved") : t("oidc.secretNew")}
              error={err("clientSecret")}
              htmlFor={`${ids}-secret`}
            >
              <TextInput id={`${ids}-secret`} type="password" autoComplete="new-password" value={form.clientSecret} onChange={(e) => set({ clientSecret: e.target.value })} />
            </WorkField>
          </>
        ) : (
          <>
            <WorkField label={t("saml.metadataUrl")} help={t("saml.metadataHelp")} error={err("metadataUrl")} htmlFor={`${ids}-metadata`}>
              <TextInput id={`${ids}-metadata`} value={form.metadataUrl} onChange={(e) => set({ metadataUrl: e.target.value })} placeholder="https://" spellCheck={false} />
            </WorkField>
            <WorkField label={t("saml.entityId")} error={err("entityId")} htmlFor={`${ids}-entity`}>
              <TextInput id={`${ids}-entity`} value={form.entityId} onChange={(e) => set({ entityId: e.target.value })} spellCheck={false} />
            </WorkField>
            <WorkField label={t("saml.ssoUrl")} error={err("ssoUrl")} htmlFor={`${ids}-sso`}>
              <TextInput id={`${ids}-sso`} value={form.ssoUrl} onChange={(e) => set({ ssoUrl: e.target.value })} placeholder="https://" spellCheck={false} />
            </WorkField>
            <WorkField label={t("saml.certificate")} help={settings.saved.kind === "saml" && settings.saved.hasCertificate ? t("saml.certSaved") : undefined} error={err("certificate")} htmlFor={`${ids}-cert`}>
              <TextArea id={`${ids}-cert`} className={styles.textarea} value={form.certificate} onChange={(e) => set({ certificate: e.target.value })} spellCheck={false} />
            </WorkField>
          </>
        )}
        <div className={styles.toggleRow}>
          <div className={styles.rowMain}>
            <span className={styles.rowTitle}>{t("enforce.title")}</span>
            <span className={styles.muted}>{t("enforce.sub")}</span>
          </div>
          <Toggle checked={form.enforce} onChange={(enforce) => set({ enforce })} label={t("enforce.title")} />
        </div>
        {failure && (
          <p className={styles.formError} role="alert">
            {failure}
          </p>
        )}
        <div className={styles.actions}>
          <WorkButton kind="primary" type="submit" busy={busy.busy === "save"}>
            {t("save")}
          </WorkButton>
        </div>
      </form>
    </WorkSection>
  );
}

function Paste({ settings }: { settings: Settings }) {
  const t = useTranslations("app.work.admin.sso.paste");
  const kind = settings.saved.kind ?? settings.form.kind;
  const rows: [string, string, string][] =
    kind === "oidc"
      ? [
          [t("redirect"), str(settings.sp.redirectUri), t("redirectCopy")],
          [t("start"), str(settings.sp.startUrl), t("startCopy")],
        ]
      : [
          [t("acs"), str(settings.sp.acsUrl), t("acs")],
          [t("entity"), str(settings.sp.entityId), t("entityCopy")],
          [t("metadata"), str(settings.sp.metadataUrl), t("metadataCopy")],
        ];
  return (
    <WorkSection title={t("title")}>
      <div className={styles.form} data-paste="">
        {rows
          .filter(([, value]) => value)
          .map(([label, value, copy]) => (
            <div key={label} className={styles.stack}>
              <span className={styles.muted}>{label}</span>
              <CopyField value={value} label={copy} />
            </div>
          ))}
      </div>
    </WorkSection>
  );
}

function Scim({ settings, onChanged }: { settings: Settings; onChanged: (s: Settings) => void }) {
  const t = useTranslations("app.work.admin.sso.scim");
  const { client, toast } = useWork();
  const [token, setToken] = useState<string | null>(null);
  const busy = useBusy();
  const active = settings.scim.enabled;

  const make = async () => {
    if (active && !(await confirmDialog({ title: t("rotateTitle"), body: t("rotateDescription"), confirmLabel: t("rotate"), danger: true }))) return;
    await busy.run(
      "token",
      async () => {
        const answer = rec(await client.work.rotateScimToken());
        const tok = str(answer.token);
        setToken(tok || null);
        onChanged({ ...settings, scim: { enabled: true, tokenCreatedAt: str(answer.createdAt) || new Date().toISOString() } });
        toast(t("created"), "success");
      },
      (message) => void toast(message, "error"),
    );
  };

  return (
    <WorkSection title={t("title")} sub={t("sub")}>
      <div className={styles.form} data-scim="">
        <div className={styles.stack}>
          <span className={styles.muted}>{t("baseUrl")}</span>
          <CopyField value={str(settings.sp.scimBaseUrl)} label={t("baseUrl")} />
        </div>
        <p className={styles.muted} data-scim-state={active ? "active" : "none"}>
          {active ? (settings.scim.tokenCreatedAt ? t("activeCreated", { when: workRelativeTime(settings.scim.tokenCreatedAt) }) : t("active")) : t("none")}
        </p>
        {token && (
          <div className={styles.card} data-scim-token="">
            <p className={styles.warning} role="status">
              {t("copyNow")}
            </p>
            <span className={styles.muted}>{t("bearer")}</span>
            <CopyField value={token} label={t("tokenCopy")} />
          </div>
        )}
        <div className={styles.actions}>
          <WorkButton icon="key" busy={busy.busy === "token"} onClick={() => void make()}>
            {active ? t("rotate") : t("create")}
          </WorkButton>
        </div>
      </div>
    </WorkSection>
  );
}
