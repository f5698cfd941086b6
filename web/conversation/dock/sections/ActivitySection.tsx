// Every step of the chat, by turn, with a filter by category; a step opens its details.

import { useMemo, useState } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { cx } from "../../../kit/cx";
import { ToolIcon } from "../../../kit/icons/tool";
import { stepSummary } from "../../tools";
import { useDock, useWorkspace } from "../provider";
import type { DockSectionProps } from "../SidePanel";
import { activitySteps, DOCK_CATEGORIES, elapsedText, maskSecretLike, type DockCategory } from "./logic";
import { StepDetails } from "./StepDetails";
import styles from "./sections.module.css";

export function ActivitySection(_props: DockSectionProps) {
  const t = useTranslations("app.dock.activity");
  const tc = useTranslations("app.dock.categories");
  const dock = useDock();
  const { focusTick } = useWorkspace();
  const turns = useMemo(() => activitySteps(dock.feed.messages, dock.feed.runs), [dock.feed.messages, dock.feed.runs]);
  const [filter, setFilter] = useState<DockCategory | "all">("all");
  const [open, setOpen] = useState<string | null>(null);
  // A step focused from the chat opens here.
  const focused = dock.focusedCallId;
  const [seen, setSeen] = useState({ focused: null as string | null, tick: -1 });
  if (seen.focused !== focused || seen.tick !== focusTick) {
    setSeen({ focused, tick: focusTick });
    if (focused) setOpen(focused);
  }

  const present = new Set(turns.flatMap((turn) => turn.steps.map((s) => s.category)));
  const categories = DOCK_CATEGORIES.filter((c) => present.has(c));
  if (!turns.length) return <p className={styles.note}>{t("none")}</p>;
  return (
    <div className={styles.activity} data-activity="">
      {categories.length > 1 && (
        <div className={styles.filters} role="group" aria-label={t("filter")}>
          {(["all", ...categories] as const).map((c) => (
            <button key={c} type="button" className={cx(styles.filter, filter === c && styles.filterOn)} aria-pressed={filter === c} onClick={() => setFilter(c)} data-category={c}>
              {c === "all" ? t("all") : tc(c)}
            </button>
          ))}
        </div>
      )}
      {turns.map((turn) => {
        const steps = turn.steps.filter((s) => filter === "all" || s.category === filter);
        if (!steps.length) return null;
        const start = steps[0]!.call.startedAt;
        return (
          <section key={turn.steps[0]!.call.id} className={styles.turn}>
            <h3 className={styles.turnTitle}>
              {t("turn", { index: turn.index })}
              {turn.prompt && <span className={styles.turnPrompt}> · {maskSecretLike(turn.prompt.slice(0, 80))}</span>}
            </h3>
            <ol className={styles.steps}>
              {steps.map((s) => {
                const d = stepSummary(s.call.name, s.call.args, s.call.preview);
                const isOpen = open === s.call.id;
                return (
                  <li key={s.call.id} className={cx(styles.step, isOpen && styles.stepOpen)} data-step={s.call.id} data-status={s.call.status}>
                    <button type="button" className={styles.stepRow} aria-expanded={isOpen} onClick={() => setOpen(isOpen ? null : s.call.id)}>
                      <ToolIcon name={d.icon} className={styles.stepIcon} />
                      <span className={styles.stepLabel}>{s.label}</span>
                      {s.target && <span className={styles.stepTarget}>{maskSecretLike(s.target)}</span>}
                      <span className={styles.stepTime}>{start !== null && s.call.startedAt !== null ? elapsedText(s.call.startedAt - start) : ""}</span>
                    </button>
                    {isOpen && <StepDetails call={s.call} head={false} onShowInBrowser={() => dock.focusCall(s.call.id)} onPin={() => dock.pinTool(s.call)} />}
                  </li>
                );
              })}
            </ol>
          </section>
        );
      })}
    </div>
  );
}

/** A pinned step as it was when pinned (typed secrets masked before it was kept). */
export function ToolSection({ panel }: DockSectionProps) {
  const t = useTranslations("app.dock");
  const dock = useDock();
  const live = dock.feed.messages.flatMap((m) => m.tools).find((c) => c.id === panel.toolCallId);
  const call = panel.snapshot ?? live ?? null;
  if (!call) return <p className={styles.note}>{t("toolGone")}</p>;
  return <StepDetails call={call} onShowInBrowser={live ? () => dock.focusCall(call.id) : undefined} />;
}
