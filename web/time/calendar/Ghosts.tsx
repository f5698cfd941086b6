// Suggestions on the grid (free slots found, a day's plan): dashed boxes with Accept and Discard,
// and a bar to accept or discard them all.

import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { AppIcon } from "../../kit/icons/app";
import { eventSpan } from "../reducer";
import { type DayKey } from "../tasks/days";
import type { TimeEvent } from "../types";
import { timeText } from "./GridBody";
import { minutesIn } from "./grid";
import styles from "./views.module.css";

export interface GhostActions {
  accept: (ghost: TimeEvent) => void;
  discard: (ghost: TimeEvent) => void;
}

/** The suggestions of one day column. */
export function GhostLayer({ ghosts, day, hourPx, locale, actions }: { ghosts: readonly TimeEvent[]; day: DayKey; hourPx: number; locale: string; actions: GhostActions }) {
  const t = useTranslations("app.time.calendar");
  return (
    <>
      {ghosts.map((g) => {
        const span = eventSpan(g);
        if (!span) return null;
        const start = minutesIn(day, span[0]);
        const end = minutesIn(day, span[1]);
        if (end <= 0 || start >= 1_440) return null;
        const top = (Math.max(0, start) * hourPx) / 60;
        const height = Math.max(22, ((Math.min(1_440, end) - Math.max(0, start)) * hourPx) / 60 - 2);
        const times = `${timeText(locale, span[0])} – ${timeText(locale, span[1])}`;
        return (
          <div
            key={g.id}
            className={styles.ghost}
            style={{ top, height }}
            role="group"
            aria-label={t("ghostLabel", { title: g.title || t("untitled") })}
            data-ghost={g.id}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={(e) => e.stopPropagation()}
          >
            <span className={styles.ghostTitle} title={times}>
              {g.title || t("untitled")} <span className={styles.ghostTime}>{times}</span>
            </span>
            <span className={styles.ghostActions}>
              <button type="button" className={styles.ghostAccept} aria-label={t("accept")} title={t("accept")} onClick={() => actions.accept(g)} data-ghost-accept>
                <AppIcon name="check" size={12} />
              </button>
              <button type="button" className={styles.ghostDiscard} aria-label={t("discard")} title={t("discard")} onClick={() => actions.discard(g)} data-ghost-discard>
                <AppIcon name="x" size={12} />
              </button>
            </span>
          </div>
        );
      })}
    </>
  );
}

export function GhostBar({ count, acceptAll, discardAll }: { count: number; acceptAll: () => void; discardAll: () => void }) {
  const t = useTranslations("app.time.calendar");
  return (
    <div className={styles.ghostBar} role="status" data-ghost-bar={count}>
      <span>{t("ghost.count", { count })}</span>
      <span className={styles.spacer} />
      <Button size="sm" variant="plain" onClick={discardAll}>
        {t("ghost.discard")}
      </Button>
      <Button size="sm" variant="primary" onClick={acceptAll} data-accept-all>
        {t("ghost.acceptAll")}
      </Button>
    </div>
  );
}
