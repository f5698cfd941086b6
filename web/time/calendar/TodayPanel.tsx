// The to-dos of today beside the grid, as the shared task rows: a row dragged onto the grid is
// scheduled there, its clock button blocks the next free time for it, and "Plan my day" asks the
// service for a plan shown as suggestions on the grid.

import { useRef, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { Button, IconButton } from "../../kit/Button";
import { Chip } from "../../kit/Chip";
import { AppIcon } from "../../kit/icons/app";
import { MenuItem, PopupMenu } from "../../kit/menu";
import { useTime } from "../hooks";
import { ViewSection } from "../tasks/parts";
import { celebrationOn, CELEBRATE_KEY, TaskScopeProvider, useTaskScope } from "../tasks/scope";
import { todayBuckets } from "../tasks/sections";
import type { Todo } from "../types";
import styles from "./calendar.module.css";

const SECTIONS = ["overdue", "today", "quarn", "anytime"] as const;

function TodayList({ listId }: { listId: string | null }) {
  const { todos, today } = useTaskScope();
  const t = useTranslations("app.time.today");
  const buckets = todayBuckets(todos, today, listId);
  const shown = SECTIONS.filter((id) => buckets[id].length > 0);
  if (!shown.length) {
    return (
      <div data-today-empty>
        <p className={styles.sideTitle}>{t("emptyTitle")}</p>
        <p className={styles.sideHint}>{t("emptyBody")}</p>
      </div>
    );
  }
  return (
    <>
      {shown.map((id) => (
        <ViewSection key={id} id={id} todos={buckets[id]} />
      ))}
    </>
  );
}

/** Something due today or overdue: there is a day to plan. */
function PlanButton({ plan }: { plan: () => void }) {
  const { todos, today } = useTaskScope();
  const t = useTranslations("app.time.today");
  const b = todayBuckets(todos, today);
  return (
    <Button size="sm" variant="primary" disabled={b.overdue.length + b.today.length === 0} onClick={plan} data-plan-day>
      <AppIcon name="sparkle" size={14} /> {t("planDay")}
    </Button>
  );
}

function setCelebrate(on: boolean) {
  try {
    localStorage.setItem(CELEBRATE_KEY, on ? "on" : "off");
  } catch {
    // Storage unavailable: the choice lasts until the page reloads.
  }
}

export function TodayPanel({ onClose, plan, blockTime, openSettings }: { onClose: () => void; plan: () => void; blockTime: (todo: Todo) => void; openSettings: () => void }) {
  const t = useTranslations("app.time.today");
  const router = useRouter();
  const { state } = useTime();
  const [listId, setListId] = useState<string | null>(null);
  const [menu, setMenu] = useState(false);
  const [celebrate, setCelebrateState] = useState(celebrationOn);
  const menuButton = useRef<HTMLButtonElement>(null);
  const lists = state.lists.filter((l) => l.visible !== false);
  return (
    <aside className={styles.side} aria-label={t("label")} data-today-panel>
      <div className={styles.draftRow}>
        <h2 className={styles.sideTitle}>{t("title")}</h2>
        <span className={styles.spacer} />
        <IconButton ref={menuButton} label={t("menu")} size="sm" onClick={() => setMenu((v) => !v)} aria-haspopup="menu" aria-expanded={menu}>
          <AppIcon name="more" size={16} />
        </IconButton>
        <IconButton label={t("hide")} size="sm" onClick={onClose}>
          <AppIcon name="x" size={16} />
        </IconButton>
      </div>
      <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={menuButton} placement="bottom-end" label={t("menu")}>
        <MenuItem onSelect={() => router.push("/app/tasks")}>{t("lists")}</MenuItem>
        <MenuItem
          checked={celebrate}
          keepOpen
          onSelect={() => {
            setCelebrate(!celebrate);
            setCelebrateState(!celebrate);
          }}
        >
          {t("celebrate")}
        </MenuItem>
        <MenuItem onSelect={openSettings}>{t("settings")}</MenuItem>
      </PopupMenu>
      <TaskScopeProvider blockTime={blockTime}>
        <PlanButton plan={plan} />
        {lists.length > 1 && (
          <div className={styles.chips} role="group" aria-label={t("lists")}>
            <Chip selected={listId === null} onClick={() => setListId(null)}>
              {t("allLists")}
            </Chip>
            {lists.map((l) => (
              <Chip key={l.id} selected={listId === l.id} onClick={() => setListId(l.id)}>
                {String(l.name ?? "")}
              </Chip>
            ))}
          </div>
        )}
        <TodayList listId={listId} />
      </TaskScopeProvider>
    </aside>
  );
}
