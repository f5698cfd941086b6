// /app/devices: the computers the agent can use (status, where it runs, prefer, stop, rename,
// remove), adding one, the places the user is signed in, and the application on a phone.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { AmbrelApiError, errorMessage, invalidFields } from "../../core/client/errors";
import { getHost } from "../../core/host/current";
import type { Host, LocalNode } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { presenceOf, presenceText, type Computer } from "../../core/session/devices";
import { Button } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { cx } from "../../kit/cx";
import { OsIcon } from "../../kit/icons";
import { Group, Page, PageHead, PageScroll, PageSection, SettingsRow } from "../../kit/page";
import { EmptyState, ErrorNotice, Notice, SkeletonRows } from "../../kit/states";
import { canRunOnComputer, computersErrorIsGeneric, devicePlatform, deviceStatus, hasComputerStatus, isHelperOutdated, isInstanceUnavailable, isMacDevice, NODE_BLOCK_TEXT, nodeBlockReason, runsOn, type Placement } from "./logic";
import { PairSection } from "./PairSection";
import { PhoneSection } from "./PhoneQr";
import { RenameableName } from "./Rename";
import { SignedIn } from "./SignedIn";
import badge from "../../kit/badge.module.css";
import styles from "./devices.module.css";

// Control, zero-width and direction marks: pasted names carry them unseen.
// eslint-disable-next-line no-control-regex
const HIDDEN = /[\u0000-\u001f\u007f\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/;

export type Rename = (id: string, name: string, reloadConnections: boolean) => Promise<void>;

function useDevicesState() {
  const store = useApp().devices;
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

/** This computer's own helper as the desktop knows it, asked again when `version` moves. */
function useLocalNode(host: Host, version: number): LocalNode | null {
  const [node, setNode] = useState<LocalNode | null>(null);
  useEffect(() => {
    let live = true;
    host.localNode?.().then(
      (found) => live && setNode(found),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [host, version]);
  return node;
}

export default function DevicesPage() {
  const t = useTranslations("app.devices");
  const app = useApp();
  const host = getHost();
  const state = useDevicesState();
  // A pairing of this computer ends after the desktop's notice approved its code: the list
  // changes then, and this computer's own id once its helper runs.
  const [helperChanged, setHelperChanged] = useState(0);
  useEffect(() => {
    const helper = host.helper;
    if (!helper) return;
    const offPairing = helper.onPairing((status) => {
      if ((status as { state?: unknown } | null)?.state !== "done") return;
      setHelperChanged((n) => n + 1);
      void app.devices.refresh();
    });
    const offStatus = helper.onNodeStatus(() => setHelperChanged((n) => n + 1));
    return () => {
      offPairing();
      offStatus();
    };
  }, [host, app.devices]);
  const localNode = useLocalNode(host, helperChanged);

  const rename = useCallback<Rename>(
    async (id, name, reloadConnections) => {
      if (HIDDEN.test(name)) {
        app.toast(t("rename.hidden"), "error");
        return;
      }
      try {
        const answer = await app.client.renameDevice(id, name);
        const stored = typeof (answer as { name?: unknown })?.name === "string" ? (answer as { name: string }).name : name;
        app.devices.rename(id, stored);
        app.toast(t("toast.renamed", { name: stored }), "success");
        if (reloadConnections) app.bumpConnections();
      } catch (err) {
        const taken = err instanceof AmbrelApiError && err.status === 409 && err.code === "name_taken";
        app.toast(taken ? t("rename.taken", { name }) : invalidFields(err).includes("name") ? t("rename.hidden") : errorMessage(err), "error");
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
          <Computers computers={state.computers} error={state.error} rename={rename} host={host} localNode={localNode} />
          <PairSection host={host} computers={state.computers} localNode={localNode} />
          <SignedIn rows={state.devices} rename={rename} />
          {host.kind !== "mobile" && <PhoneSection host={host} />}
        </div>
      </PageScroll>
    </Page>
  );
}

interface ComputersProps {
  computers: Computer[] | null;
  error: unknown;
  rename: Rename;
  host: Host;
  localNode: LocalNode | null;
}

function Computers({ computers, error, rename, host, localNode }: ComputersProps) {
  const t = useTranslations("app.computers");
  const td = useTranslations("app.devices");
  const app = useApp();
  const rows = useMemo(() => (computers ?? []).filter((c) => c.computer !== false || isMacDevice(c)), [computers]);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const [busy, setBusy] = useState(false);
  const onlineKey = rows
    .filter((r) => r.online)
    .map((r) => r.id)
    .sort()
    .join(",");
  const toastError = (err: unknown) => app.toast(errorMessage(err), "error");

  const loadPlacement = useCallback(() => {
    app.client.runnerPlacement().then(
      (p) => setPlacement(p as Placement),
      () => undefined,
    );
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
  const signOutHere = async () => {
    if (!(await confirmDialog({ title: td("confirm.signOutTitle"), body: td("confirm.signOutBody"), confirmLabel: td("action.signOut"), danger: true }))) return;
    try {
      const answer = await host.removeThisComputer!();
      if (answer === "devices.signOutPartial") app.toast(td("signOutPartial"), "info");
      void app.devices.refresh();
    } catch (err) {
      toastError(err);
    }
  };
  const connectHere = async () => {
    try {
      await host.connectThisComputer!();
      void app.devices.refresh();
    } catch (err) {
      if (errorMessage(err) !== "cancelled") toastError(err);
    }
  };

  const isOwn = (row: Computer) => localNode !== null && (row.node_id ?? row.id) === localNode.nodeId;
  const ownListed = rows.some(isOwn);
  const where = runsOn(rows, placement);
  const runsOnLine =
    where.kind === "none"
      ? t("runsOn.none")
      : where.kind === "offline"
        ? t("runsOn.offline")
        : t("runsOn.line", { where: where.where === null ? t("runsOn.cloud") : where.where || t("runsOn.aComputer"), reason: where.reason ? t(`runsOn.reason.${where.reason}`) : t("runsOn.auto") });
  const inCloud = !placement?.primary || placement.primary.kind === "cloud";

  const instance = app.instance;
  const queued = computers !== null && ((instance !== null && instance.status !== "running") || isInstanceUnavailable(error));
  const position = typeof instance?.queue?.position === "number" ? instance.queue.position : null;

  return (
    <PageSection title={t("title")} description={t("description")}>
      {queued ? (
        <Notice tone="info" className={styles.banner}>
          <span data-queue>
            <strong>{t("queue.title")}</strong>
            {position !== null && ` · ${position <= 1 ? t("queue.next") : t("queue.ahead", { count: Math.max(0, position - 1) })}`}
            <span className={styles.bannerBody}>{t("queue.body")}</span>
          </span>
        </Notice>
      ) : (
        error !== null && error !== undefined && <ErrorNotice text={computersErrorIsGeneric(error) ? t("loadError") : errorMessage(error)} onRetry={() => void app.devices.refresh()} />
      )}
      {computers === null && !error ? (
        <SkeletonRows count={2} />
      ) : rows.length === 0 ? (
        <EmptyState title={t("empty")} />
      ) : (
        <Group>
          {rows.map((row) => {
            const placed = placement?.devices?.find((d) => d.id === row.id || d.id === row.node_id) ?? null;
            const own = isOwn(row);
            return (
              <ComputerRow
                key={row.id}
                row={row}
                placed={placed}
                blocked={inCloud && row.online === true && placed?.role === "ineligible" ? nodeBlockReason(placed.reason) : null}
                host={host}
                actions={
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
                    {own
                      ? host.removeThisComputer && (
                          <Button size="sm" onClick={() => void signOutHere()} data-sign-out-here>
                            {t("thisComputer.signOut")}
                          </Button>
                        )
                      : (
                          <Button size="sm" onClick={() => void remove(row)} data-remove>
                            {td("action.remove")}
                          </Button>
                        )}
                  </span>
                }
                rename={(name) => rename(row.node_id ?? row.id, name, true)}
              />
            );
          })}
        </Group>
      )}
      {host.connectThisComputer && !ownListed && computers !== null && (
        <div className={styles.thisComputer} data-this-computer>
          <Button variant="primary" onClick={() => void connectHere()} data-connect-here>
            {t("thisComputer.connect")}
          </Button>
          {host.showPairCode && (
            <Button onClick={() => host.showPairCode!()} data-show-code>
              {t("thisComputer.showCode")}
            </Button>
          )}
        </div>
      )}
      <p className={styles.runsOn} data-runs-on>
        {runsOnLine}
      </p>
    </PageSection>
  );
}

interface ComputerRowProps {
  row: Computer;
  placed: NonNullable<Placement["devices"]>[number] | null;
  blocked: ReturnType<typeof nodeBlockReason>;
  host: Host;
  actions: ReactNode;
  rename: (name: string) => Promise<void>;
}

function ComputerRow({ row, placed, blocked, host, actions, rename }: ComputerRowProps) {
  const t = useTranslations("app.computers");
  const tp = useTranslations("app.presence");
  const app = useApp();
  const status = deviceStatus(row);
  const platform = devicePlatform(row);
  const mac = platform === "mac";
  const role = row.online && placed && placed.role !== "ineligible" ? placed.role : null;
  const working = Boolean((row.screen as { holder?: unknown } | undefined)?.holder);
  const presence = presenceText(tp, presenceOf({ online: row.online, working, lastSeen: app.devices.lastSeen(row.id) }));
  const computerStatus = row.computer_status && typeof row.computer_status === "object" ? (row.computer_status as { installed?: boolean; apps?: number; permissions?: { accessibility?: boolean; screen_recording?: boolean } }) : null;
  const vars = {
    name: row.name ?? "",
    platform: t(`platformName.${platform}`),
    system: t(`systemName.${platform}`),
    missing: status.missing.map((m) => t(m === "Accessibility" ? "permission.accessibility" : "permission.screenRecording")).join(t("permission.and")),
  };
  // Files-only rows say so; Macs say what their control needs.
  const detail = status.code === "files_only" || (mac && (hasComputerStatus(row) || row.online)) ? t(`detail.${status.detailCode}`, vars) : null;
  const outdated = isHelperOutdated(row);
  const download = host.kind === "web" ? "/downloads" : `${host.origin().replace(/\/+$/, "")}/downloads`;
  const tone = !row.online ? null : status.tone === "warn" || status.tone === "bad" ? badge.warning : badge.success;

  return (
    <div data-computer={row.id} className={styles.computer}>
      <SettingsRow
        label={
          <span className={styles.label}>
            <OsIcon os={mac ? "macos" : platform} />
            <RenameableName name={row.name ?? ""} onSave={rename} />
          </span>
        }
        hint={
          <span className={styles.lines}>
            <span className={styles.meta}>
              <span className={cx(badge.badge, tone)} data-presence>
                {presence}
              </span>
              {role && (
                <span className={cx(badge.badge, badge.accent)} data-role={role}>
                  {t(`role.${role}`)}
                </span>
              )}
              <span>{t(`platformName.${platform}`)}</span>
              {row.online && status.code !== "online" && status.code !== "offline" && <span data-status={status.code}>{t(`state.${status.code}`)}</span>}
              {outdated && <span className={cx(badge.badge, badge.warning)}>{t("outdated")}</span>}
            </span>
            {blocked && (
              <span className={styles.blocked} data-blocked={blocked}>
                {t(NODE_BLOCK_TEXT[blocked])}
              </span>
            )}
            {detail && <span data-detail={status.detailCode}>{detail}</span>}
            {mac && computerStatus?.installed && (
              <span className={styles.meta} data-permissions>
                {(
                  [
                    ["accessibility", computerStatus.permissions?.accessibility],
                    ["screenRecording", computerStatus.permissions?.screen_recording],
                  ] as const
                ).map(([key, allowed]) => (
                  <span key={key} className={cx(badge.badge, allowed === false ? badge.warning : badge.success)}>
                    {t(allowed === false ? "permission.needs" : "permission.allowed", { name: t(`permission.${key}`) })}
                  </span>
                ))}
                <span>{t("appsAllowed", { count: computerStatus.apps ?? 0 })}</span>
              </span>
            )}
            {outdated && (
              <span data-outdated>
                {t("outdatedBody")}{" "}
                <a className={styles.link} href={download}>
                  {t("downloadLatest")}
                </a>
              </span>
            )}
          </span>
        }
      >
        {actions}
      </SettingsRow>
    </div>
  );
}
