// A list drawn a page at a time: lists that agent data fills (helpers, time slots, purchase items,
// files) can hold many thousand entries, and drawing them all at once would stall the page.

import { useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Button } from "./Button";

/** How many entries a bounded list shows at first and adds at each "Show more". */
export const SHOWN_STEP = 50;

/** The first entries of `items` to draw and how many are left out. */
export function useBounded<T>(items: readonly T[], step = SHOWN_STEP): { shown: readonly T[]; rest: number; more: () => void } {
  const [pages, setPages] = useState(1);
  const limit = pages * step;
  return { shown: items.length > limit ? items.slice(0, limit) : items, rest: Math.max(0, items.length - limit), more: () => setPages((p) => p + 1) };
}

/** "Show {count} more" under a bounded list; nothing when all show. */
export function ShowMore({ rest, onMore, className }: { rest: number; onMore: () => void; className?: string }) {
  const t = useTranslations("app.kit");
  if (rest <= 0) return null;
  return (
    <Button size="sm" className={className} onClick={onMore} data-show-more="">
      {t("showMore", { count: rest })}
    </Button>
  );
}
