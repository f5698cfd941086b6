// What a page shows while it loads, when it has nothing, and when something went wrong.
import type { ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Spinner } from "./icons/marks";
import { Button } from "./Button";
import { cx } from "./cx";
import { AlertIcon } from "./glyphs";
import styles from "./states.module.css";

export type Tone = "neutral" | "accent" | "success" | "warning" | "danger" | "info";

export { Spinner };

export function LoadingSpinner({ className }: { className?: string }) {
  const t = useTranslations("app.kit");
  return (
    <div className={cx(styles.loading, className)} role="status">
      <Spinner size={20} />
      <span className="visually-hidden">{t("loading")}</span>
    </div>
  );
}

export function Skeleton({ className }: { className?: string }) {
  return <span className={cx(styles.skeleton, className)} aria-hidden="true" />;
}

export function SkeletonText({ lines = 3 }: { lines?: number }) {
  return (
    <span className={styles.skeletonText} aria-hidden="true">
      {Array.from({ length: lines }, (_, i) => (
        <Skeleton key={i} className={i === lines - 1 ? styles.short : undefined} />
      ))}
    </span>
  );
}

export function SkeletonRow() {
  return (
    <div className={styles.skeletonRow} aria-hidden="true">
      <Skeleton className={styles.avatar} />
      <SkeletonText lines={2} />
    </div>
  );
}

export function SkeletonRows({ count = 3 }: { count?: number }) {
  return (
    <div className={styles.rows}>
      {Array.from({ length: count }, (_, i) => (
        <SkeletonRow key={i} />
      ))}
    </div>
  );
}

/** A bar for a share from 0 to 1. */
export function ProgressBar({ value, tone = "accent", label }: { value: number; tone?: Tone; label?: string }) {
  const share = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div className={styles.progress} role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(share * 100)}>
      <progress className={cx(styles.bar, styles[tone])} max={1} value={share} />
    </div>
  );
}

export function StatusDot({ tone = "neutral", label }: { tone?: Tone; label?: string }) {
  return <span className={cx(styles.dot, styles[tone])} role={label ? "img" : undefined} aria-label={label} aria-hidden={label ? undefined : true} />;
}

export function EmptyState({ icon, title, children, action }: { icon?: ReactNode; title: ReactNode; children?: ReactNode; action?: ReactNode }) {
  return (
    <div className={styles.empty}>
      {icon && <div className={styles.emptyIcon}>{icon}</div>}
      <h3 className={styles.emptyTitle}>{title}</h3>
      {children && <p className={styles.emptyText}>{children}</p>}
      {action && <div className={styles.emptyAction}>{action}</div>}
    </div>
  );
}

/** A failure in place of what could not load, with "Try again" when there is something to retry. */
export function ErrorNotice({ text, onRetry, className }: { text?: ReactNode; onRetry?: () => void; className?: string }) {
  const t = useTranslations("app.kit");
  const common = useTranslations("app.common");
  return (
    <div className={cx(styles.notice, styles.danger, className)} role="alert">
      <AlertIcon className={styles.noticeIcon} />
      <span className={styles.noticeText}>{text ?? common("somethingWrong")}</span>
      {onRetry && (
        <Button size="sm" variant="plain" onClick={onRetry}>
          {t("tryAgain")}
        </Button>
      )}
    </div>
  );
}

export function Notice({ tone = "info", children, action, className }: { tone?: Tone; children: ReactNode; action?: ReactNode; className?: string }) {
  return (
    <div className={cx(styles.notice, styles[tone], className)} role={tone === "danger" ? "alert" : "status"}>
      <span className={styles.noticeText}>{children}</span>
      {action}
    </div>
  );
}

export function NoticeRow({ tone = "neutral", children }: { tone?: Tone; children: ReactNode }) {
  return (
    <div className={styles.noticeRow}>
      <StatusDot tone={tone} />
      <span>{children}</span>
    </div>
  );
}
