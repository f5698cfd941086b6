// The small pieces every learning page and study card draws: tool tiles, progress, score rings,
// placeholder rows, and the load, no-access and empty states.

import type { ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { ToolGlyph, type LearnGlyphName } from "../../kit/icons";
import { cx } from "../../kit/cx";
import { Button } from "../../kit/Button";
import { isToolKey, TOOLS, toneClasses, type ToolKey, type ToolToken } from "../study/tools";
import styles from "./parts.module.css";

const tokenOf = (tool: ToolKey | ToolToken | undefined): ToolToken => (tool === undefined ? TOOLS.tutor : typeof tool === "string" ? (isToolKey(tool) ? TOOLS[tool] : TOOLS.tutor) : tool);

const TILE_PX = { sm: 28, md: 36, lg: 56 } as const;

export function ToolTile({ tool, size = "md", glyph }: { tool?: ToolKey | ToolToken; size?: "sm" | "md" | "lg"; glyph?: LearnGlyphName }) {
  const token = tokenOf(tool);
  const px = TILE_PX[size];
  return (
    <span className={cx(styles.tile, styles[`tile-${size}`], toneClasses(token.tone).tile)} aria-hidden="true" data-tool={token.key}>
      <ToolGlyph name={glyph ?? token.glyph} size={Math.round(px * 0.5)} />
    </span>
  );
}

export function LearnProgress({ value, label }: { value: number; label?: string }) {
  const t = useTranslations("app.learn.kit");
  const v = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div className={styles.progress} role="progressbar" aria-label={label ?? t("progress")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(v * 100)}>
      <span className={styles.progressFill} style={{ width: `${v * 100}%` }} />
    </div>
  );
}

export type RingTone = "accent" | "warn" | "correct";

export function ScoreRing({ value, size = 132, stroke = 8, label, sublabel, tone = "accent" }: { value: number; size?: number; stroke?: number; label?: ReactNode; sublabel?: ReactNode; tone?: RingTone }) {
  const v = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  const r = (size - stroke) / 2;
  const around = 2 * Math.PI * r;
  return (
    <span className={cx(styles.ring, styles[`ring-${tone}`])} style={{ width: size, height: size }} data-tone={tone}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle className={styles.ringTrack} cx={size / 2} cy={size / 2} r={r} strokeWidth={stroke} fill="none" />
        <circle
          className={styles.ringArc}
          cx={size / 2}
          cy={size / 2}
          r={r}
          strokeWidth={stroke}
          fill="none"
          strokeDasharray={around}
          strokeDashoffset={around * (1 - v)}
          strokeLinecap="round"
          transform={`rotate(-90 ${size / 2} ${size / 2})`}
        />
      </svg>
      {(label !== undefined || sublabel !== undefined) && (
        <span className={styles.ringText}>
          {label !== undefined && <span className={styles.ringLabel}>{label}</span>}
          {sublabel !== undefined && <span className={styles.ringSub}>{sublabel}</span>}
        </span>
      )}
    </span>
  );
}

export function LoadingRows({ rows = 3 }: { rows?: number }) {
  const t = useTranslations("app.learn.kit");
  return (
    <div className={styles.rows} role="status" aria-label={t("loading")}>
      {Array.from({ length: rows }, (_, i) => (
        <span key={i} className={styles.placeholder} />
      ))}
    </div>
  );
}

export function NoAccess({ status, title, action }: { status: number | null; title?: string; action?: ReactNode }) {
  const t = useTranslations("app.learn.kit.noAccess");
  const missing = status === 404;
  return (
    <div className={styles.empty} data-testid="no-access" data-status={status ?? undefined}>
      <span className={cx(styles.tile, styles["tile-lg"], styles.neutralTile)} aria-hidden="true">
        <ToolGlyph name={missing ? "flag" : "lock"} size={28} />
      </span>
      <h2 className={styles.emptyTitle}>{title ?? t(missing ? "missingTitle" : "closedTitle")}</h2>
      <p className={styles.emptyText}>{t(missing ? "missingText" : "closedText")}</p>
      {action ?? (
        <Link className={styles.action} href="/app">
          {t("back")}
        </Link>
      )}
    </div>
  );
}

export function LoadState({ error, status, onRetry, rows }: { error: unknown; status: number | null; onRetry?: () => void; rows?: number }) {
  const t = useTranslations("app.learn.kit");
  if (!error) return <LoadingRows rows={rows} />;
  if (status === 403 || status === 404) return <NoAccess status={status} />;
  return (
    <div className={styles.retry} role="alert">
      <span>{error instanceof Error ? error.message : String(error)}</span>
      {onRetry && (
        <Button size="sm" onClick={onRetry}>
          {t("retry")}
        </Button>
      )}
    </div>
  );
}

export function LearnEmpty({ tool, glyph, title, children, action, compact = false }: { tool?: ToolKey | ToolToken; glyph?: LearnGlyphName; title: ReactNode; children?: ReactNode; action?: ReactNode; compact?: boolean }) {
  return (
    <div className={cx(styles.empty, compact && styles.compact)}>
      <ToolTile tool={tool ?? "tutor"} glyph={glyph} size="lg" />
      <h2 className={styles.emptyTitle}>{title}</h2>
      {children && <p className={styles.emptyText}>{children}</p>}
      {action}
    </div>
  );
}
