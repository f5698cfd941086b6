// Every place the user is signed in: the current device first, replaced browser connections
// folded under the one that replaced them, old sign-ins folded together; sign out, revoke,
// remove, rename, and signing out everywhere.

import { useMemo, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import type { DeviceRow } from "../../core/session/devices";
import { Button } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { cx } from "../../kit/cx";
import { AppIcon, type AppIconName } from "../../kit/icons/app";
import { Group, PageSection, SettingsRow } from "../../kit/page";
import { SkeletonRows } from "../../kit/states";
import { formatDate } from "../../kit/text";
import { browserExtensionName, isNodeDevice, signedInLayout, type SignedInEntry } from "./logic";
import { RenameableName } from "./Rename";
import type { Rename } from "./DevicesPage";
import badge from "../../kit/badge.module.css";
import styles from "./devices.module.css";

const ICONS: Record<string, AppIconName> = { web: "globe", ios: "phone", android: "android", desktop: "desktop", node: "terminal" };
const PLATFORMS = new Set(["web", "ios", "android", "desktop", "node", "browser"]);

export function SignedIn({ rows, rename }: { rows: DeviceRow[] | null; rename: Rename }) {
  const t = useTranslations("app.devices");
  const app = useApp();
  const router = useRouter();
  const [now] = useState(() => Date.now());
  const layout = useMemo(() => signedInLayout(rows, (id) => app.devices.lastSeen(id), now), [rows, app.devices, now]);
  const [showOlder, setShowOlder] = useState(false);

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

  const rowProps = { revoke, rename, replacedBy: layout.replacedBy };
  return (
    <PageSection title={`${t("signedIn.title")} · ${t("signedIn.count", { count: layout.count })}`}>
      {rows === null ? (
        <SkeletonRows count={2} />
      ) : (
        <Group>
          {layout.main.map((entry) => (
            <Entry key={entry.row.id} entry={entry} {...rowProps} />
          ))}
          {layout.older.length > 0 && (
            <div className={styles.device}>
              <button type="button" className={styles.foldToggle} aria-expanded={showOlder} onClick={() => setShowOlder((v) => !v)} data-older-toggle>
                <AppIcon name={showOlder ? "chevron-down" : "chevron-right"} size={14} />
                {t("older.toggle", { count: layout.older.length })}
              </button>
              {showOlder && (
                <div className={styles.folded} data-older>
                  <p className={styles.foldNote}>{t("older.note")}</p>
                  {layout.older.map((entry) => (
                    <Entry key={entry.row.id} entry={entry} {...rowProps} />
                  ))}
                </div>
              )}
            </div>
          )}
        </Group>
      )}
      {layout.count > 1 && (
        <div className={styles.footer}>
          <Button variant="danger" onClick={() => void signOutAll()} data-sign-out-all>
            {t("signedIn.signOutAll")}
          </Button>
        </div>
      )}
    </PageSection>
  );
}

interface RowProps {
  revoke: (row: DeviceRow) => Promise<void>;
  rename: Rename;
  replacedBy: Map<string, string>;
}

/** A row, and the connections it replaced behind their own fold. */
function Entry({ entry, ...props }: { entry: SignedInEntry } & RowProps) {
  const t = useTranslations("app.devices");
  const [open, setOpen] = useState(false);
  return (
    <div className={styles.device}>
      <DeviceLine row={entry.row} {...props} />
      {entry.replaced.length > 0 && (
        <>
          <button type="button" className={styles.foldToggle} aria-expanded={open} onClick={() => setOpen((v) => !v)} data-replaced-toggle={entry.row.id}>
            <AppIcon name={open ? "chevron-down" : "chevron-right"} size={14} />
            {t("replaced.toggle", { count: entry.replaced.length })}
          </button>
          {open && (
            <div className={styles.folded}>
              {entry.replaced.map((row) => (
                <DeviceLine key={row.id} row={row} {...props} />
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}

function DeviceLine({ row, revoke, rename, replacedBy }: { row: DeviceRow } & RowProps) {
  const t = useTranslations("app.devices");
  const browser = row.platform === "browser";
  const label = browser
    ? browserExtensionName(row.os, (name) => t("browserExtension", { browser: name }))
    : row.platform && PLATFORMS.has(row.platform)
      ? t(`platform.${row.platform}`)
      : (row.platform ?? "");
  const icon: AppIconName | null = browser ? (row.os?.toLowerCase() === "safari" ? "safari" : "chrome") : (ICONS[row.platform ?? ""] ?? null);
  const added = formatDate(row.createdAt);
  const seen = row.online ? t("signedIn.now") : row.lastSeenAt ? formatDate(row.lastSeenAt) : null;
  const replacer = replacedBy.get(row.id);
  const meta = [
    replacer !== undefined ? t("replaced.detail", { name: replacer }) : null,
    seen ? t("signedIn.meta", { platform: label, added, active: seen }) : t("signedIn.metaNew", { platform: label, added }),
    typeof row.location === "string" && row.location ? row.location : null,
  ]
    .filter(Boolean)
    .join(" · ");
  const removable = isNodeDevice(row) || browser;
  return (
    <div className={styles.line} data-device={row.id} data-replaced={replacer !== undefined || undefined}>
      <SettingsRow
        label={
          <span className={styles.label}>
            {icon && <AppIcon name={icon} size={16} />}
            <RenameableName name={row.name ?? ""} onSave={(name) => rename(row.id, name, removable)} />
            {row.current === true && <span className={cx(badge.badge, badge.info)}>{t("signedIn.thisDevice")}</span>}
          </span>
        }
        hint={meta}
      >
        <Button size="sm" onClick={() => void revoke(row)} data-revoke>
          {row.current ? t("action.signOut") : removable ? t("action.remove") : t("action.revoke")}
        </Button>
      </SettingsRow>
    </div>
  );
}
