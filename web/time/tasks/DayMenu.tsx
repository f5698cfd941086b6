// The menu that moves a to-do to another day: today, tomorrow, next week, a picked date or none.

import { useRef } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { MenuItem, PopupMenu, type PopoverAnchor } from "../../kit/menu";
import { addDays, nextMonday, type DayKey } from "./days";

export function DayMenu({ open, onClose, anchor, today, onPick }: { open: boolean; onClose: () => void; anchor: PopoverAnchor; today: DayKey; onPick: (day: DayKey | null) => void }) {
  const t = useTranslations("app.tasks");
  const picker = useRef<HTMLInputElement>(null);
  return (
    <>
      <PopupMenu open={open} onClose={onClose} anchor={anchor} label={t("scheduleShort")}>
        <MenuItem onSelect={() => onPick(today)}>{t("day.today")}</MenuItem>
        <MenuItem onSelect={() => onPick(addDays(today, 1))}>{t("day.tomorrow")}</MenuItem>
        <MenuItem onSelect={() => onPick(nextMonday(today))}>{t("day.nextWeek")}</MenuItem>
        <MenuItem
          onSelect={() => {
            const input = picker.current;
            if (!input) return;
            try {
              input.showPicker();
            } catch {
              input.focus();
            }
          }}
        >
          {t("day.pick")}
        </MenuItem>
        <MenuItem onSelect={() => onPick(null)}>{t("day.none")}</MenuItem>
      </PopupMenu>
      <input
        ref={picker}
        type="date"
        tabIndex={-1}
        aria-hidden="true"
        className="visually-hidden"
        onChange={(e) => {
          if (e.currentTarget.value) onPick(e.currentTarget.value);
        }}
      />
    </>
  );
}
