// Settings › Server: a self-hosted server's owner decides who may create accounts, which model
// providers the server uses, and sees the server's people.

import { useEffect, useState } from "react";
import { errorMessage } from "../../../core/client/errors";
import { useTranslations } from "../../../core/i18n/provider";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { Modal } from "../../../kit/Modal";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { ErrorNotice, Notice, SkeletonRows } from "../../../kit/states";
import { LlmFields, JoinModeChoice } from "../../../kit/llm-fields";
import { isUrlProvider, llmConfigOf, LLM_PROVIDERS, providerName, type JoinMode, type LlmDraft, type LlmError } from "../../../kit/llm";
import badge from "../../../kit/badge.module.css";
import styles from "../settings.module.css";
import { parseServerSettings, parseServerUsers, type ProviderSetting, type ServerHandle, type ServerUser } from "./state";

export function ServerSection({ server }: { server: ServerHandle }) {
  const t = useTranslations("app.settings.server");
  const state = server.state;
  if (state.status === "error") {
    return (
      <PageSection title={t("title")}>
        <div data-server-error>
          <ErrorNotice text={state.error} onRetry={server.reload} />
        </div>
      </PageSection>
    );
  }
  if (state.status !== "ready") return <SkeletonRows count={4} />;
  return (
    <div data-server-section>
      <JoinSection mode={state.settings.registrationMode} server={server} />
      <ModelsSection llm={state.settings.llm} server={server} />
      <PeopleSection />
    </div>
  );
}

function JoinSection({ mode, server }: { mode: string; server: ServerHandle }) {
  const t = useTranslations("app.settings.server");
  const app = useApp();
  const [pending, setPending] = useState<JoinMode | null>(null);
  const choose = async (next: JoinMode) => {
    if (pending || next === mode) return;
    setPending(next);
    try {
      server.set(parseServerSettings(await app.client.updateSelfHostedSettings({ registrationMode: next })));
      app.toast(t("saved"), "success");
    } catch (err) {
      app.toast(errorMessage(err), "error");
    } finally {
      setPending(null);
    }
  };
  return (
    <PageSection title={t("join")} description={t("ownerOnly")}>
      <Group>
        <div className={styles.serverBlock}>
          <JoinModeChoice value={pending ?? mode} onChange={(m) => void choose(m)} disabled={pending !== null} />
        </div>
      </Group>
    </PageSection>
  );
}

function ModelsSection({ llm, server }: { llm: ProviderSetting[]; server: ServerHandle }) {
  const t = useTranslations("app.settings.server");
  const [editing, setEditing] = useState<string | null>(null);
  const byId = new Map(llm.map((p) => [p.provider, p]));
  const detail = (p: ProviderSetting | undefined) =>
    [p?.configured ? (p.source === "env" ? t("fromConfig") : t("ready")) : t("notSetUp"), p?.model, p?.baseUrl].filter((x): x is string => Boolean(x)).join(" · ");
  return (
    <PageSection title={t("models")}>
      <Group>
        {LLM_PROVIDERS.map(({ id, name }) => {
          const p = byId.get(id);
          const label = p?.configured ? t("change") : t("add");
          return (
            <div key={id} data-provider={id} data-configured={Boolean(p?.configured)}>
              <SettingsRow label={name} hint={<span data-provider-detail>{detail(p)}</span>}>
                <Button size="sm" aria-label={`${label}: ${name}`} onClick={() => setEditing(id)} data-provider-edit={id}>
                  {label}
                </Button>
              </SettingsRow>
            </div>
          );
        })}
      </Group>
      {editing && <ProviderDialog provider={editing} stored={byId.get(editing)} server={server} onClose={() => setEditing(null)} />}
    </PageSection>
  );
}

function ProviderDialog({ provider, stored, server, onClose }: { provider: string; stored: ProviderSetting | undefined; server: ServerHandle; onClose: () => void }) {
  const t = useTranslations("app.settings.server");
  const app = useApp();
  // A stored key is never shown back: the field starts empty (Ollama starts at its address).
  const [draft, setDraft] = useState<LlmDraft>(() => ({ provider, secret: isUrlProvider(provider) ? (stored?.baseUrl ?? "") : "", model: stored?.model ?? "" }));
  const [fieldError, setFieldError] = useState<LlmError | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const close = () => {
    if (!saving) onClose();
  };
  const save = async () => {
    if (saving) return;
    const llm = llmConfigOf(draft);
    if (typeof llm === "string") return setFieldError(llm);
    setFieldError(null);
    setError(null);
    setSaving(true);
    try {
      server.set(parseServerSettings(await app.client.updateSelfHostedSettings({ llm })));
      app.toast(t("saved"), "success");
      onClose();
    } catch (err) {
      setError(errorMessage(err));
      setSaving(false);
    }
  };
  return (
    <Modal
      open
      onClose={close}
      dismissable={!saving}
      title={providerName(provider)}
      description={t("dialogLead")}
      footer={
        <>
          <Button variant="quiet" onClick={close} disabled={saving}>{t("cancel")}</Button>
          <Button variant="primary" onClick={() => void save()} disabled={saving} data-provider-save>{t("save")}</Button>
        </>
      }
    >
      <form
        className={styles.dialogFields}
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
        noValidate
        data-provider-dialog={provider}
      >
        <LlmFields
          draft={draft}
          onChange={(d) => {
            setDraft(d);
            setFieldError(null);
          }}
          error={fieldError}
        />
        {error && <Notice tone="danger"><span role="alert" data-provider-error>{error}</span></Notice>}
      </form>
    </Modal>
  );
}

function PeopleSection() {
  const t = useTranslations("app.settings.server");
  const app = useApp();
  const [users, setUsers] = useState<ServerUser[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    app.client.selfHostedUsers().then(
      (answer) => {
        if (!live) return;
        setUsers(parseServerUsers(answer));
        setError(null);
      },
      (err: unknown) => live && setError(errorMessage(err)),
    );
    return () => {
      live = false;
    };
  }, [app.client, attempt]);
  return (
    <PageSection title={t("people")}>
      {error ? (
        <div data-server-people-error>
          <ErrorNotice text={error} onRetry={() => setAttempt((n) => n + 1)} />
        </div>
      ) : users === null ? (
        <SkeletonRows count={2} />
      ) : (
        <Group>
          {users.map((u) => (
            <div key={u.id} data-server-user={u.email}>
              <SettingsRow
                label={
                  <span className={styles.profile}>
                    <span className={styles.avatar} aria-hidden>{(u.name || u.email).slice(0, 1)}</span>
                    <span className={styles.stack}>
                      <span>{u.name || u.email}</span>
                      {u.name && <span className={styles.muted}>{u.email}</span>}
                    </span>
                  </span>
                }
              >
                <span className={`${badge.badge} ${u.role === "owner" ? badge.accent : ""}`} data-server-role={u.role}>{u.role === "owner" ? t("owner") : t("member")}</span>
              </SettingsRow>
            </div>
          ))}
        </Group>
      )}
    </PageSection>
  );
}
