// The frame of every print page: a bar that stays on screen (back, the hint, the page's own
// controls and Print / PDF), then the sheet as it goes on paper: the brand line, the title and
// the content. Printing can start by itself half a second after the page appears.

import { useEffect, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { Link, useRouter } from "../../core/router/router";
import { ToolGlyph } from "../../kit/icons";
import { cx } from "../../kit/cx";
import styles from "./print.module.css";

export const AUTO_PRINT_MS = 500;

export interface PrintViewProps {
  title: string;
  subtitle?: ReactNode;
  toolbar?: ReactNode;
  /** Opens the print dialog once, 500 ms after the page appears. */
  autoPrint?: boolean;
  backHref?: string;
  children?: ReactNode;
}

export function PrintView({ title, subtitle, toolbar, autoPrint = false, backHref, children }: PrintViewProps) {
  const t = useTranslations("app.learn.print");
  const router = useRouter();

  useEffect(() => {
    const before = document.title;
    document.title = title;
    return () => {
      document.title = before;
    };
  }, [title]);

  useEffect(() => {
    if (!autoPrint) return;
    const timer = setTimeout(() => window.print(), AUTO_PRINT_MS);
    return () => clearTimeout(timer);
  }, [autoPrint]);

  return (
    <div className={styles.page} data-testid="print-view">
      <div className={cx(styles.bar, "no-print")} data-no-print="">
        {backHref ? (
          <Link className={styles.barButton} href={backHref} data-testid="print-back">
            <ToolGlyph name="back" size={16} />
            {t("back")}
          </Link>
        ) : (
          <button type="button" className={styles.barButton} onClick={() => router.back()} data-testid="print-back">
            <ToolGlyph name="back" size={16} />
            {t("back")}
          </button>
        )}
        <span className={styles.hint}>{t("hint")}</span>
        <span className={styles.barEnd}>
          {toolbar}
          <button type="button" className={cx(styles.barButton, styles.primary)} onClick={() => window.print()} data-testid="print-now">
            <ToolGlyph name="printer" size={16} />
            {t("print")}
          </button>
        </span>
      </div>
      <article className={styles.sheet}>
        <p className={styles.brand}>{t("brand")}</p>
        <h1 className={styles.title}>{title}</h1>
        {subtitle ? <p className={styles.subtitle}>{subtitle}</p> : null}
        <div className={styles.content}>{children}</div>
      </article>
    </div>
  );
}

/** Boxes to write a name, class and date in; two fields share the row evenly. */
export function NameBox({ fields = ["name", "class", "date"] }: { fields?: ("name" | "class" | "date")[] }) {
  const t = useTranslations("app.learn.print.nameBox");
  return (
    <div className={cx(styles.nameBox, fields.length === 2 && styles.nameBoxEven)} data-testid="name-box">
      {fields.map((f) => (
        <div key={f} className={cx(styles.nameField, f === "name" && fields.length > 2 && styles.nameWide)}>
          <span className={styles.nameLabel}>{t(f)}</span>
        </div>
      ))}
    </div>
  );
}

/** Dashed lines to write an answer on. */
export function AnswerLines({ count = 3 }: { count?: number }) {
  return (
    <div className={styles.lines} aria-hidden="true" data-answer-lines={count}>
      {Array.from({ length: count }, (_, i) => (
        <span key={i} className={styles.line} />
      ))}
    </div>
  );
}
