// /app/devices: the computers the agent can use (status, where it runs, prefer, stop, rename,
// remove), adding one by its pairing code, and every place the user is signed in.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type FormEvent } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { presenceOf, presenceText, type Computer, type DeviceRow } from "../../core/session/devices";
import { Button } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { cx } from "../../kit/cx";
import { OsIcon } from "../../kit/icons";
import { Group, Page, PageHead, PageScroll, PageSection, SettingsRow } from "../../kit/page";
import { EmptyState, ErrorNotice, SkeletonRows } from "../../kit/states";
import { formatDate } from "../../kit/text";
import { pairComputerByCode } from "../../conversation";
import { canRunOnComputer, devicePlatform, deviceStatus, isHelperOutdated, parsePairInput, runsOn, type Placement } from "./logic";
import { RenameableName } from "./Rename";
import badge from "../../kit/badge.module.css";
import styles from "./devices.module.css";

// Control, zero-width and direction marks: pasted names carry them unseen.
// eslint-disable-next-line no-control-regex
const HIDDEN = /[\u0000-\u001f\u007f\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/;

function useDevicesState() {
  const store = useApp().devices;
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

export default function DevicesPage() {
  const t = useTranslations("app.devices");
  const app = useApp();
  const state = useDevicesState();
  const toastError = useCallback((err: unknown) => app.toast(errorMessage(err), "error"), [app]);

  const rename = useCallback(
    async (id: string, name: string) => {
      if (HIDDEN.test(name)) {
        app.toast(t("rename.hidden"), "error");
        return;
      }
      try {
        const answer = await app.client.renameDevice(id, name);
        const stored = typeof (answer as { name?: unknown })?.name === "string" ? (answer as { name: string }).name : name;
        app.devices.rename(id, stored);
        app.toast(t("toast.renamed", { name: stored }), "success");
        app.bumpConnections();
      } catch (err) {
        const taken = err instanceof AmbrelApiError && err.status === 409 && err.code === "name_taken";
        app.toast(taken ? t("rename.taken", { name }) : errorMessage(err), "error");
        void app.devices.refresh();
      }
    },
    [app, t],
  );

  return (
    <Page>
      <PageScroll>
        <div data-page="devices" data-state={state.computers !== null && state.devices !== null ? "ready" : "loading"}>
          <PageHead title={t("title")} lead={t("lead")} />
          <Computers computers={state.computers} error={state.error} rename={rename} toastError={toastError} />
          <PairSection />
          <SignedIn rows={state.devices} rename={rename} />
        </div>
      </PageScroll>
    </Page>
  );
}

function Computers({ computers, error, rename, toastError }: { computers: Computer[] | null; error: unknown; rename: (id: string, name: string) => Promise<void>; toastError: (err: unknown) => void }) {
  const t = useTranslations("app.computers");
  const td = useTranslations("app.devices");
  const tp = useTranslations("app.presence");
  const app = useApp();
  const rows = useMemo(() => (computers ?? []).filter((c) => c.computer !== false || devicePlatform(c) === "mac"), [computers]);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const [busy, setBusy] = useState(false);
  const onlineKey = rows.filter((r) => r.online).map((r) => r.id).sort().join(",");

  const loadPlacement = useCallback(() => {
    app.client.runnerPlacement().then((p) => setPlacement(p as Placement), () => undefined);
  }, [app.client]);
  // At mount, whenever the set of online computers changes, and on the service's word.
  useEffect(loadPlacement, [loadPlacement, onlineKey]);
  useEffect(() => app.onEvent("runner.placement", loadPlacement), [app, loadPlacement]);

  const prefer = async (row: Computer) => {
    setBusy(true);
    try {
      await app.client.setPreferredRunner(row.id);
      app.toast(td("toast.preferred"), "success");
      loadPlacement();
    } catch (err) {
      toastError(err);
    } finally {
      setBusy(false);
    }
  };
  const stop = async (row: Computer) => {
    const name = row.name ?? "";
    if (!(await confirmDialog({ title: t("stopTitle", { name }), body: t("stopBody"), confirmLabel: t("stopNow"), danger: true }))) return;
    try {
      await app.client.emergencyStopNode(row.id);
      app.toast(td("toast.stopped", { name }), "success");
      void app.devices.refresh();
    } catch (err) {
      toastError(err);
    }
  };
  const remove = async (row: Computer) => {
    const name = row.name ?? "";
    if (!(await confirmDialog({ title: td("confirm.removeTitle", { name }), body: td("confirm.removeBody"), confirmLabel: td("action.remove"), danger: true }))) return;
    try {
      await app.client.revokeDevice(row.node_id ?? row.id);
      app.devices.remove(row.id);
      app.toast(td("toast.removed", { name }), "success");
    } catch (err) {
      toastError(err);
    }
  };

  const where = runsOn(rows, placement);
  const runsOnLine =
    where.kind === "none"
      ? t("runsOn.none")
      : where.kind === "offline"
        ? t("runsOn.offline")
        : t("runsOn.line", { where: where.where === null ? t("runsOn.cloud") : where.where || t("runsOn.aComputer"), reason: where.reason ? t(`runsOn.reason.${where.reason}`) : t("runsOn.auto") });

  return (
    <PageSection title={t("title")} description={t("description")}>
      {error !== null && error !== undefined && <ErrorNotice text={t("loadError")} onRetry={() => void app.devices.refresh()} />}
      {computers === null && !error ? (
        <SkeletonRows count={2} />
      ) : rows.length === 0 ? (
        <EmptyState title={t("empty")} />
      ) : (
        <Group>
          {rows.map((row) => {
            const status = deviceStatus(row);
            const placed = placement?.devices?.find((d) => d.id === row.id || d.id === row.node_id);
            const role = row.online && placed && placed.role !== "ineligible" ? placed.role : null;
            const presence = presenceText(tp, presenceOf({ online: row.online, working: Boolean((row.screen as { holder?: unknown } | undefined)?.holder), lastSeen: app.devices.lastSeen(row.id) }));
            const platform = devicePlatform(row);
            return (
              <div key={row.id} data-computer={row.id} className={styles.computer}>
                <SettingsRow
                  label={
                    <span className={styles.label}>
                      <OsIcon os={platform === "mac" ? "macos" : platform} />
                      <RenameableName name={row.name ?? ""} onSave={(name) => rename(row.node_id ?? row.id, name)} />
                    </span>
                  }
                  hint={
                    <span className={styles.meta}>
                      <span className={cx(badge.badge, row.online ? (status.tone === "warn" || status.tone === "bad" ? badge.warning : badge.success) : null)} data-presence>
                        {presence}
                      </span>
                      {role && role !== "ineligible" && (
                        <span className={cx(badge.badge, badge.accent)} data-role={role}>
                          {t(`role.${role}`)}
                        </span>
                      )}
                      <span>{t(`platformName.${platform}`)}</span>
                      {row.online && status.code !== "online" && status.code !== "offline" && <span data-status={status.code}>{t(`state.${status.code}`)}</span>}
                      {isHelperOutdated(row) && <span className={cx(badge.badge, badge.warning)}>{t("outdated")}</span>}
                    </span>
                  }
                >
                  <span className={styles.actions}>
                  {row.online && placed && placed.role !== "ineligible" && !placed.facts?.preferred && (
                    <Button size="sm" disabled={busy} onClick={() => void prefer(row)} data-prefer>
                      {t("prefer")}
                    </Button>
                  )}
                  {canRunOnComputer(row) && (
                    <Button size="sm" variant="danger" onClick={() => void stop(row)} data-stop>
                      {t("stop")}
                    </Button>
                  )}
                  <Button size="sm" onClick={() => void remove(row)} data-remove>
                    {td("action.remove")}
                  </Button>
                  </span>
                </SettingsRow>
              </div>
            );
          })}
        </Group>
      )}
      <p className={styles.runsOn} data-runs-on>
        {runsOnLine}
      </p>
    </PageSection>
  );
}

function PairSection() {
  const t = useTranslations("app.devices");
  const app = useApp();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const code = parsePairInput(text, [window.location.host]) ?? text.trim();
    if (!code || busy) return;
    setBusy(true);
    setError(null);
    try {
      const outcome = await pairComputerByCode(app.client, code, {
        ask: (s) =>
          confirmDialog({
            title: t(s.kind === "browser" ? "pair.browserConfirm" : "pair.computerConfirm", { name: s.name, os: s.os }).split("\n\n")[0]!,
            body: [t(s.kind === "browser" ? "pair.browserConfirm" : "pair.computerConfirm", { name: s.name, os: s.os }).split("\n\n").slice(1).join("\n\n"), s.from ? t("pair.from", { from: s.from }) : ""].filter(Boolean).join("\n\n"),
            confirmLabel: t("pair.allow"),
            // Cancel takes the focus, so Enter alone never lets a computer in.
            danger: true,
          }),
      });
      if (outcome.status === "approved") {
        setText("");
        app.toast(t("toast.added", { name: outcome.name }), "success");
        app.bumpConnections();
        void app.devices.refresh();
      }
    } catch (err) {
      const invalid = err instanceof AmbrelApiError && (err.status === 404 || err.code === "not_found" || (err.status === 400 && (err.code === "invalid" || err.code === "invalid_request")));
      setError(invalid ? t("pair.invalid") : errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PageSection title={t("pair.title")} description={t("pair.description")}>
      <p className={styles.note}>{t("pair.note")}</p>
      <details className={styles.fold} open>
        <summary>{t("pair.fold")}</summary>
        <form className={styles.pairForm} onSubmit={(e) => void submit(e)}>
          <input
            className={styles.codeField}
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder={t("pair.placeholder")}
            aria-label={t("pair.placeholder")}
            autoComplete="off"
            autoCapitalize="characters"
            spellCheck={false}
            data-pair-code
          />
          <Button type="submit" variant="primary" disabled={busy || !text.trim()} data-pair-approve>
            {t("pair.approve")}
          </Button>
        </form>
        {error && (
          <p className={styles.error} role="alert" data-pair-error>
            {error}
          </p>
        )}
      </details>
    </PageSection>
  );
}

const PLATFORMS = new Set(["web", "ios", "android", "desktop", "node", "browser"]);

function SignedIn({ rows, rename }: { rows: DeviceRow[] | null; rename: (id: string, name: string) => Promise<void> }) {
  const t = useTranslations("app.devices");
  const app = useApp();
  const router = useRouter();
  const list = useMemo(() => {
    const shown = (rows ?? []).filter((r) => !r.revokedAt && r.revoked !== true && !(r.platform === "node" && !r.platformHeld));
    return [...shown.filter((r) => r.current), ...shown.filter((r) => !r.current)];
  }, [rows]);

  const revoke = async (row: DeviceRow) => {
    const name = row.name ?? "";
    const removable = row.platform === "node" || row.platform === "browser";
    const [title, body, label] = row.current
      ? [t("confirm.signOutTitle"), t("confirm.signOutBody"), t("action.signOut")]
      : removable
        ? [t("confirm.removeTitle", { name }), t("confirm.removeBody"), t("action.remove")]
        : [t("confirm.revokeTitle", { name }), t("confirm.revokeBody"), t("action.revoke")];
    if (!(await confirmDialog({ title, body, confirmLabel: label, danger: true }))) return;
    try {
      await app.client.revokeDevice(row.id);
      if (row.current) {
        await app.client.clear();
        router.replace("/signin");
        return;
      }
      app.devices.remove(row.id);
      app.toast(t(removable ? "toast.removed" : "toast.signedOut", { name }), "success");
      void app.devices.refresh();
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };
  const signOutAll = async () => {
    if (!(await confirmDialog({ title: t("signedIn.signOutAll"), body: t("signedIn.signOutAllBody"), confirmLabel: t("signedIn.signOutAll"), danger: true }))) return;
    try {
      await app.client.logoutAll();
      router.replace("/signin");
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };

  const platformLabel = (p: string | undefined) => (p && PLATFORMS.has(p) ? t(`platform.${p}`) : (p ?? ""));
  return (
    <PageSection title={`${t("signedIn.title")} · ${t("signedIn.count", { count: list.length })}`}>
      {rows === null ? (
        <SkeletonRows count={2} />
      ) : (
        <Group>
          {list.map((row) => {
            const added = formatDate(row.createdAt);
            const seen = row.online ? t("signedIn.now") : row.lastSeenAt ? formatDate(row.lastSeenAt) : null;
            return (
              <div key={row.id} data-device={row.id} className={styles.device}>
                <SettingsRow
                  label={
                    <span className={styles.label}>
                      <RenameableName name={row.name ?? ""} onSave={(name) => rename(row.id, name)} />
                      {row.current === true && <span className={cx(badge.badge, badge.info)}>{t("signedIn.thisDevice")}</span>}
                    </span>
                  }
                  hint={seen ? t("signedIn.meta", { platform: platformLabel(row.platform), added, active: seen }) : t("signedIn.metaNew", { platform: platformLabel(row.platform), added })}
                >
                  <Button size="sm" onClick={() => void revoke(row)} data-revoke>
                    {row.current ? t("action.signOut") : row.platform === "node" || row.platform === "browser" ? t("action.remove") : t("action.revoke")}
                  </Button>
                </SettingsRow>
              </div>
            );
          })}
        </Group>
      )}
      {list.length > 1 && (
        <div className={styles.footer}>
          <Button variant="danger" onClick={() => void signOutAll()} data-sign-out-all>
            {t("signedIn.signOutAll")}
          </Button>
        </div>
      )}
    </PageSection>
  );
}
