// Small pieces the automation pages share, and that the personal agents' pages use too: a run's
// status badge, the next-run line and the computer an agent automation runs on.

import { useEffect, useId, useState } from "react";
import type { Computer } from "../../core/client/methods/account";
import { relativeTime } from "../../core/format";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { cx } from "../../kit/cx";
import { AppIcon } from "../../kit/icons";
import type { Automation } from "../types";
import { ICONS, isFinished, isRunStatus, localZone, statusTone, type IconName } from "./model";
import styles from "./automations.module.css";

/** A run status's label in its tone. */
export function StatusBadge({ status }: { status: unknown }) {
  const t = useTranslations("app.time.automations");
  if (!isRunStatus(status)) return null;
  return (
    <span className={cx(styles.badge, styles[`tone-${statusTone(status)}`])} data-status={status}>
      {t(`status.${status}`)}
    </span>
  );
}

export function AutomationIcon({ name, size = 18 }: { name: unknown; size?: number }) {
  const icon: IconName = (ICONS as readonly unknown[]).includes(name) ? (name as IconName) : "sparkle";
  return (
    <span className={styles.icon} aria-hidden="true">
      <AppIcon name={icon} size={size} />
    </span>
  );
}

/** The date and time of a run, in the zone given, with the zone's name when it is not ours. */
export function whenText(ms: number, zone: string | null, locale?: string): string {
  const own = localZone();
  const foreign = zone && zone !== own ? zone : undefined;
  try {
    const text = new Intl.DateTimeFormat(locale, { weekday: "short", day: "numeric", month: "short", hour: "numeric", minute: "2-digit", timeZone: foreign }).format(ms);
    return foreign ? `${text} (${foreign})` : text;
  } catch {
    return new Intl.DateTimeFormat(locale, { weekday: "short", day: "numeric", month: "short", hour: "numeric", minute: "2-digit" }).format(ms);
  }
}

/** "Paused", "Finished", "Waiting for it to happen" or "Next in 3 h, Mon 9 Mar 09:00". */
export function NextRun({ automation, now }: { automation: Automation; now?: number }) {
  const t = useTranslations("app.time.automations");
  // The text is as of when it was shown: an idle page does not keep redrawing it.
  const [shownAt] = useState(() => Date.now());
  if (automation.state === "paused") return <>{t("pausedShort")}</>;
  if (isFinished(automation)) return <>{t("finishedShort")}</>;
  const at = typeof automation.nextRunAt === "string" ? Date.parse(automation.nextRunAt) : Number.NaN;
  if (!Number.isFinite(at)) return <>{t("waiting")}</>;
  const trigger = automation.trigger as { tz?: unknown } | undefined;
  const zone = typeof trigger?.tz === "string" ? trigger.tz : null;
  return <>{t("next", { when: `${relativeTime(at, now ?? shownAt)}, ${whenText(at, zone)}` })}</>;
}

/** The computer an agent automation works on: the cloud, or one of the user's computers. */
export function ComputerPicker({ value, onChange, id }: { value: string | null; onChange: (node: string | null) => void; id?: string }) {
  const t = useTranslations("app.time.automations");
  const { client } = useApp();
  const [computers, setComputers] = useState<Computer[]>([]);
  const own = useId();
  useEffect(() => {
    let live = true;
    client.computers().then(
      (list) => live && setComputers(list),
      () => live && setComputers([]),
    );
    return () => {
      live = false;
    };
  }, [client]);
  const known = computers.some((c) => c.id === value);
  return (
    <select id={id ?? own} className={styles.select} value={value ?? ""} onChange={(e) => onChange(e.target.value || null)} data-computer-picker>
      <option value="">{t("computerAny")}</option>
      {computers.map((c) => (
        <option key={c.id} value={c.id}>
          {c.online === false ? `${c.name ?? c.id} (${t("offline")})` : (c.name ?? c.id)}
        </option>
      ))}
      {value && !known && <option value={value}>{value}</option>}
    </select>
  );
}
