// Connections: the coding engine and best of two, what Quarn knows, and saved credentials.

import { useEffect, useState, type ReactNode } from "react";
import { errorMessage } from "../../../core/client/errors";
import { isPlainObject } from "../../../core/guards";
import { useLocale, useTranslations } from "../../../core/i18n/provider";
import { Link } from "../../../core/router/router";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { confirmDialog } from "../../../kit/confirm";
import { Segmented, Toggle } from "../../../kit/controls";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { useNow } from "../../../kit/now";
import { ErrorNotice, SkeletonRows } from "../../../kit/states";
import type { SectionProps } from "../save";
import badge from "../../../kit/badge.module.css";
import styles from "../settings.module.css";

type Engine = "claude_code" | "codex";
const ENGINES: readonly Engine[] = ["claude_code", "codex"];

/** Connectors whose credential keeps them connected (site logins and custom APIs are no connector). */
const CONNECTORS = new Set(["gmail", "google-calendar", "slack", "github", "notion", "google-drive", "spotify", "google", "claude_code", "codex"]);

interface VaultRow {
  id: string;
  service: string;
  name: string;
  createdAt: string | null;
  lastUsedAt: string | null;
}

function vaultRows(answer: unknown): VaultRow[] {
  const items = isPlainObject(answer) && Array.isArray(answer.items) ? answer.items : Array.isArray(answer) ? answer : [];
  return items.flatMap((v): VaultRow[] =>
    isPlainObject(v) && typeof v.id === "string" && typeof v.service === "string"
      ? [{ id: v.id, service: v.service, name: typeof v.name === "string" ? v.name : "", createdAt: typeof v.createdAt === "string" ? v.createdAt : null, lastUsedAt: typeof v.lastUsedAt === "string" ? v.lastUsedAt : null }]
      : [],
  );
}

function engineState(engine: unknown): { engine: string; connected: Record<Engine, boolean>; needsChoice: boolean } {
  const e = isPlainObject(engine) ? engine : {};
  const c = isPlainObject(e.connected) ? e.connected : {};
  return { engine: typeof e.engine === "string" ? e.engine : "quarn", connected: { claude_code: c.claude_code === true, codex: c.codex === true }, needsChoice: e.needsChoice === true };
}

export function ConnectionsSection({ saver }: SectionProps) {
  const t = useTranslations("app.settings.connections");
  const app = useApp();
  const engine = engineState(app.engine);
  const names: Record<string, string> = { claude_code: t("engines.claude_code"), codex: t("engines.codex"), quarn: t("engines.quarn") };
  const missing = ENGINES.filter((e) => !engine.connected[e]);
  const chosen = app.settings?.codingDefaultEngine;
  const b = (chunks: ReactNode[]) => <b>{chunks}</b>;
  useEffect(() => {
    void app.refreshEngine();
  }, [app]);

  return (
    <>
      <PageSection>
        <Group>
          <SettingsRow label={<Link href="/app/connections">{t("connections")}</Link>} hint={t("connectionsHint")} />
        </Group>
      </PageSection>
      <div id="coding">
        <PageSection title={t("coding")}>
          <Group>
            <SettingsRow
              label={t("defaultEngine")}
              hint={
                <span className={styles.stack} data-engine={engine.engine}>
                  {engine.needsChoice && <span>{t("bothConnected")}</span>}
                  <span>{t.rich("using", { engine: names[engine.engine] ?? names.quarn!, b })}</span>
                  {missing.length > 0 && <Link href="/app/connections">{t(missing.length === 2 ? "connectBoth" : `connect.${missing[0]}`)}</Link>}
                </span>
              }
            >
              <Segmented<Engine | "none">
                label={t("defaultEngine")}
                value={chosen === "claude_code" || chosen === "codex" ? chosen : "none"}
                onChange={(v) => {
                  if (v === "none" || !engine.connected[v as Engine]) return;
                  void saver.save("codingDefaultEngine", { codingDefaultEngine: v }, { success: t("engineSaved", { engine: names[v]! }) });
                }}
                options={ENGINES.map((e) => ({ value: e, label: <span title={engine.connected[e] ? undefined : t(`connectFirst.${e}`)} data-engine-choice={e} data-connected={engine.connected[e]}>{names[e]}</span> }))}
              />
            </SettingsRow>
            <SettingsRow label={t("bestOfTwo")} hint={t("bestOfTwoHint")}>
              <Toggle label={t("bestOfTwo")} checked={app.settings?.bestOfTwo === true} disabled={saver.busy.has("bestOfTwo")} onChange={(on) => void saver.save("bestOfTwo", { bestOfTwo: on })} />
            </SettingsRow>
          </Group>
        </PageSection>
      </div>
      <PageSection title={t("memory")}>
        <Group>
          <SettingsRow label={<Link href="/app/memory">{t("memoryRow")}</Link>} />
        </Group>
      </PageSection>
      <Vault />
    </>
  );
}

function Vault() {
  const t = useTranslations("app.settings.connections.vault");
  const tc = useTranslations("app.settings.connections.services");
  const locale = useLocale();
  const app = useApp();
  const [rows, setRows] = useState<VaultRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loads, setLoads] = useState(0);
  const now = useNow(false);
  useEffect(() => {
    let live = true;
    app.client.vault().then(
      (answer) => {
        if (!live) return;
        setRows(vaultRows(answer));
        setError(null);
      },
      (err: unknown) => live && setError(errorMessage(err)),
    );
    return () => {
      live = false;
    };
  }, [app, loads]);
  const load = () => setLoads((n) => n + 1);

  const serviceName = (s: string) => (tc.has(s) ? tc(s) : s);
  const ago = (iso: string | null) => {
    if (!iso) return t("never");
    const minutes = Math.round((Date.parse(iso) - now) / 60_000);
    const rtf = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
    if (Math.abs(minutes) < 60) return rtf.format(minutes, "minute");
    if (Math.abs(minutes) < 1440) return rtf.format(Math.round(minutes / 60), "hour");
    return rtf.format(Math.round(minutes / 1440), "day");
  };
  const remove = async (row: VaultRow) => {
    const service = serviceName(row.service);
    const connector = CONNECTORS.has(row.service);
    const ok = await confirmDialog({ title: t("deleteTitle", { service }), body: connector ? t("deleteConnector", { service }) : t("deleteOther"), confirmLabel: t("delete"), danger: true });
    if (!ok) return;
    try {
      await app.client.deleteVaultItem(row.id);
      setRows((r) => r?.filter((x) => x.id !== row.id) ?? null);
      app.toast(t("deleted"), "success");
      if (connector) app.bumpConnections();
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };

  return (
    <div id="vault">
      <PageSection title={<span>{t("title")} {rows && <span className={`${badge.badge} ${badge.accent}`}>{rows.length}</span>}</span>}>
        <Group>
          {error ? (
            <ErrorNotice text={error} onRetry={() => void load()} />
          ) : rows === null ? (
            <SkeletonRows count={2} />
          ) : rows.length === 0 ? (
            <p className={styles.note}>{t("empty")}</p>
          ) : (
            rows.map((row) => (
              <div key={row.id} data-credential={row.service}>
                <SettingsRow
                  label={<span className={styles.stack}><span>{serviceName(row.service)}</span>{row.name && row.name !== serviceName(row.service) && <span className={styles.muted}>{row.name}</span>}</span>}
                  hint={t("savedUsed", { saved: ago(row.createdAt), used: ago(row.lastUsedAt) })}
                >
                  <Button size="sm" variant="quiet" onClick={() => void remove(row)} data-credential-delete>{t("delete")}</Button>
                </SettingsRow>
              </div>
            ))
          )}
        </Group>
      </PageSection>
    </div>
  );
}
