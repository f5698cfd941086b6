// A fact's text, cut after its first part when it is long, with "Show more" for the rest: a page
// of facts stays quick to draw however long one of them is.

import { useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Button } from "../kit/Button";
import styles from "./knows.module.css";

export const FACT_CUT = 600;

export function LongFact({ text, className }: { text: string; className?: string }) {
  const t = useTranslations("app.knows.memory");
  const [open, setOpen] = useState(false);
  const long = text.length > FACT_CUT;
  // Never between the two halves of a character outside the basic plane.
  const cut = /[\uD800-\uDBFF]/.test(text[FACT_CUT - 1] ?? "") ? FACT_CUT - 1 : FACT_CUT;
  return (
    <p className={className} data-long-fact={long ? (open ? "open" : "cut") : undefined}>
      {long && !open ? `${text.slice(0, cut).trimEnd()}…` : text}
      {long && (
        <Button size="sm" variant="plain" className={styles.showMore} aria-expanded={open} onClick={() => setOpen((v) => !v)} data-fact-more>
          {t(open ? "showLess" : "showMore")}
        </Button>
      )}
    </p>
  );
}
