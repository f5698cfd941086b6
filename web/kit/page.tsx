// The parts every page is laid out with: a scrolling page, its head, sections, cards and rows.
import { useId, useState, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { cx } from "./cx";
import { BackIcon } from "./glyphs";
import styles from "./page.module.css";

export function Page({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cx(styles.page, className)}>{children}</div>;
}

export function PageScroll({ wide = false, children }: { wide?: boolean; children: ReactNode }) {
  return (
    <div className={styles.scroll}>
      <div className={cx(styles.column, wide && styles.wide)}>{children}</div>
    </div>
  );
}

export function BackButton({ onClick, label }: { onClick: () => void; label?: string }) {
  const t = useTranslations("app.kit");
  return (
    <button type="button" className={styles.back} onClick={onClick}>
      <BackIcon />
      <span>{label ?? t("back")}</span>
    </button>
  );
}

export function BackLink({ href, label }: { href: string; label?: string }) {
  const t = useTranslations("app.kit");
  return (
    <a className={styles.back} href={href}>
      <BackIcon />
      <span>{label ?? t("back")}</span>
    </a>
  );
}

export interface PageHeadProps {
  title: ReactNode;
  lead?: ReactNode;
  /** More about the page, behind a "More info" toggle. */
  info?: ReactNode;
  actions?: ReactNode;
  back?: ReactNode;
}

export function PageHead({ title, lead, info, actions, back }: PageHeadProps) {
  const t = useTranslations("app.kit");
  const [showInfo, setShowInfo] = useState(false);
  const infoId = useId();
  return (
    <header className={styles.head}>
      {back && <div className={styles.headBack}>{back}</div>}
      <div className={styles.headRow}>
        <div className={styles.headText}>
          <h1 className={styles.title}>{title}</h1>
          {lead && <p className={styles.lead}>{lead}</p>}
          {info && (
            <>
              <button type="button" className={styles.infoToggle} aria-expanded={showInfo} aria-controls={infoId} onClick={() => setShowInfo((v) => !v)}>
                {t(showInfo ? "lessInfo" : "moreInfo")}
              </button>
              <div id={infoId} hidden={!showInfo} className={styles.info}>
                {info}
              </div>
            </>
          )}
        </div>
        {actions && <div className={styles.actions}>{actions}</div>}
      </div>
    </header>
  );
}
export const PageHeader = PageHead;

export function PageSection({ title, description, children, actions }: { title?: ReactNode; description?: ReactNode; children: ReactNode; actions?: ReactNode }) {
  return (
    <section className={styles.section}>
      {(title || actions) && (
        <div className={styles.sectionHead}>
          <div>
            {title && <h2 className={styles.sectionTitle}>{title}</h2>}
            {description && <p className={styles.sectionText}>{description}</p>}
          </div>
          {actions}
        </div>
      )}
      {children}
    </section>
  );
}
export const Section = PageSection;

export function Card({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cx(styles.card, className)}>{children}</div>;
}

/** Rows inside one card, divided by lines. */
export function Group({ children }: { children: ReactNode }) {
  return <div className={cx(styles.card, styles.group)}>{children}</div>;
}

export function SettingsRow({ label, hint, children, htmlFor }: { label: ReactNode; hint?: ReactNode; children?: ReactNode; htmlFor?: string }) {
  return (
    <div className={styles.row}>
      <div className={styles.rowText}>
        {htmlFor ? (
          <label htmlFor={htmlFor} className={styles.rowLabel}>
            {label}
          </label>
        ) : (
          <span className={styles.rowLabel}>{label}</span>
        )}
        {hint && <span className={styles.rowHint}>{hint}</span>}
      </div>
      {children && <div className={styles.rowControl}>{children}</div>}
    </div>
  );
}

/** A labelled field stacked over its control. */
export function FieldRow({ label, hint, htmlFor, children }: { label: ReactNode; hint?: ReactNode; htmlFor: string; children: ReactNode }) {
  return (
    <div className={styles.field}>
      <label htmlFor={htmlFor} className={styles.fieldLabel}>
        {label}
      </label>
      {children}
      {hint && <span className={styles.rowHint}>{hint}</span>}
    </div>
  );
}
