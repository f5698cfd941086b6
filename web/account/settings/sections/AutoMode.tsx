// The Auto mode block ("#auto-mode"): allow everything, or action by action in two groups;
// widening asks the user to confirm it's them first.

import { useState } from "react";
import { errorMessage } from "../../../core/client/errors";
import { isPlainObject } from "../../../core/guards";
import { useTranslations } from "../../../core/i18n/provider";
import { AUTO_ALLOW_CATALOGUE, isNeverAutoAllowed, type AutoAllow } from "../../../core/schemas/autoAllow";
import { useApp } from "../../../core/session/context";
import { Toggle } from "../../../kit/controls";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { ErrorNotice } from "../../../kit/states";
import { autoAllowCheckbox, ConfirmIdentityDialog, countAutoAllowed, readAutoAllow, saveAutoAllow, setAutoAllowAction, setAutoAllowAll, useSettingsPatch, type IdentityMethod } from "../../../conversation";
import badge from "../../../kit/badge.module.css";
import styles from "../settings.module.css";

export function AutoModeBlock() {
  const t = useTranslations("app.settings.autoMode");
  const app = useApp();
  const patcher = useSettingsPatch();
  const current = readAutoAllow(app.settings);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ next: AutoAllow; prev: AutoAllow; methods: IdentityMethod[] } | null>(null);

  const saved = (settings: Record<string, unknown>) => {
    app.setSettings(isPlainObject(settings) && Object.keys(settings).length ? { ...app.settings, ...settings } : app.settings);
    if (app.instance?.status === "running") app.client.refreshInstanceSettings().catch((err: unknown) => app.toast(errorMessage(err), "error"));
    app.toast(t("saved"), "success");
  };
  const change = async (next: AutoAllow) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    const result = await saveAutoAllow(patcher, current, next);
    setBusy(false);
    if (result.ok) saved(result.settings);
    else if (result.confirm) setConfirm({ next, prev: current, methods: result.methods });
    else setError(errorMessage(result.error));
  };

  const groups = [
    { id: "everyday", entries: AUTO_ALLOW_CATALOGUE.filter((e) => !e.dangerous) },
    { id: "risky", entries: AUTO_ALLOW_CATALOGUE.filter((e) => e.dangerous) },
  ] as const;
  const riskyOn = AUTO_ALLOW_CATALOGUE.filter((e) => e.dangerous && autoAllowCheckbox(current, e.key).checked).length;
  const auto = app.settings?.reviewMode === "auto";

  return (
    <div id="auto-mode">
      <PageSection title={t("title")}>
        <Group>
          <SettingsRow label={<span>{t("allowAll")} {current.all && <span className={`${badge.badge} ${badge.warning}`}>{t("fullControl")}</span>}</span>}>
            <Toggle label={t("allowAll")} checked={current.all} disabled={busy} onChange={(on) => void change(setAutoAllowAll(current, on))} />
          </SettingsRow>
          {groups.map((g) => {
            const counted = g.entries.filter((e) => !isNeverAutoAllowed(e.key));
            const on = counted.filter((e) => autoAllowCheckbox(current, e.key).checked).length;
            return (
              <details key={g.id} className={styles.floors} data-auto-group={g.id}>
                <summary>{t(`groups.${g.id}`)} · {t("onOf", { on, total: counted.length })}</summary>
                {g.entries.map((e) => {
                  const box = autoAllowCheckbox(current, e.key);
                  return (
                    <SettingsRow key={e.key} label={<span>{t(`actions.${e.key}`)} {isNeverAutoAllowed(e.key) ? <span className={`${badge.badge} ${badge.info}`}>{t("alwaysAsks")}</span> : e.dangerous ? <span className={`${badge.badge} ${badge.danger}`}>{t("risky")}</span> : null}</span>}>
                      <Toggle label={t(`actions.${e.key}`)} checked={box.checked} disabled={box.disabled || busy} onChange={(v) => void change(setAutoAllowAction(current, e.key, v))} />
                    </SettingsRow>
                  );
                })}
              </details>
            );
          })}
          <p className={styles.note}>{t(auto ? "summaryAuto" : "summaryNotAuto", { count: riskyOn, allowed: countAutoAllowed(current) })}</p>
          {error && <ErrorNotice text={error} />}
        </Group>
      </PageSection>
      <ConfirmIdentityDialog
        pending={confirm?.next ?? null}
        prev={confirm?.prev ?? current}
        methods={confirm?.methods ?? []}
        onClose={() => setConfirm(null)}
        onSaved={(settings) => {
          setConfirm(null);
          saved(settings);
        }}
      />
    </div>
  );
}
