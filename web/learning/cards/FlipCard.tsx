// A flash card as one button: the front face, or, flipped, the back.

import type { ReactNode } from "react";
import { Markdown } from "../../content/markdown";
import { useTranslations } from "../../core/i18n";
import { cx } from "../../kit/cx";
import type { Card } from "../types";
import { cardFaces } from "./faces";
import styles from "./FlipCard.module.css";

export interface FlipCardProps {
  card: Pick<Card, "id" | "kind" | "front_md" | "back_md" | "choices">;
  flipped: boolean;
  onFlip: () => void;
  size?: "lg" | "sm";
  labels?: { front?: string; back?: string };
  /** A hint under the front face. */
  footer?: ReactNode;
}

export function FlipCard({ card, flipped, onFlip, size = "lg", labels, footer }: FlipCardProps) {
  const t = useTranslations("app.learn.card");
  const faces = cardFaces(card);
  return (
    <button
      type="button"
      className={cx(styles.card, styles[size], flipped && styles.flipped)}
      aria-label={flipped ? t("showFront") : t("showAnswer")}
      aria-pressed={flipped}
      data-card={card.id}
      data-flipped={flipped || undefined}
      onClick={onFlip}
    >
      <span className={styles.label}>{flipped ? (labels?.back ?? t("back")) : (labels?.front ?? t("front"))}</span>
      <Markdown text={flipped ? faces.back : faces.front} document className={styles.face} />
      {!flipped && footer && <span className={styles.footer}>{footer}</span>}
    </button>
  );
}
