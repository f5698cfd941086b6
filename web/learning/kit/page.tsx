// The learning pages' frame and building blocks: page and header, tabs, item cards, segmented
// choices, badges, fields, sections and stats, and the button look and text download they share.

import { useLayoutEffect, useRef, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { ToolGlyph, type LearnGlyphName } from "../../kit/icons";
import { cx } from "../../kit/cx";
import { isToolKey, TOOLS, type ToolKey, type ToolToken } from "../study/tools";
import { ToolTile } from "./parts";
import styles from "./page.module.css";

export function LearnPage({ width = "default", children }: { width?: "default" | "wide"; children?: ReactNode }) {
  return <div className={cx(styles.page, width === "wide" && styles.wide)}>{children}</div>;
}

export interface LearnPageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  eyebrow?: ReactNode;
  back?: { href: string; label: string };
  actions?: ReactNode;
}

export function LearnPageHeader({ title, subtitle, eyebrow, back, actions }: LearnPageHeaderProps) {
  return (
    <header className={styles.header}>
      {back && (
        <Link className={styles.back} href={back.href}>
          <ToolGlyph name="back" size={16} />
          <span>{back.label}</span>
        </Link>
      )}
      <div className={styles.headerRow}>
        <div className={styles.headerText}>
          {eyebrow && <p className={styles.eyebrow}>{eyebrow}</p>}
          <h1 className={styles.title}>{title}</h1>
          {subtitle && <p className={styles.subtitle}>{subtitle}</p>}
        </div>
        {actions && <div className={styles.actions}>{actions}</div>}
      </div>
    </header>
  );
}

export interface LearnTab {
  key: string;
  label: string;
  glyph?: LearnGlyphName;
  tool?: ToolKey;
  count?: number;
  href?: string;
}

export function LearnTabs({ tabs, value, onChange, label }: { tabs: LearnTab[]; value: string; onChange?: (key: string) => void; label: string }) {
  return (
    <div role="tablist" aria-label={label} className={styles.tabs}>
      {tabs.map((tab) => {
        const glyph = tab.glyph ?? (tab.tool && isToolKey(tab.tool) ? TOOLS[tab.tool].glyph : undefined);
        const inner = (
          <>
            {glyph && <ToolGlyph name={glyph} size={16} />}
            <span>{tab.label}</span>
            {tab.count !== undefined && tab.count > 0 && <span className={styles.count}>{tab.count}</span>}
          </>
        );
        const selected = tab.key === value;
        const common = { role: "tab", "aria-selected": selected, className: cx(styles.tab, selected && styles.tabOn), "data-tab": tab.key } as const;
        return tab.href ? (
          <Link key={tab.key} {...common} href={tab.href} scroll={false}>
            {inner}
          </Link>
        ) : (
          <button key={tab.key} type="button" {...common} onClick={() => onChange?.(tab.key)}>
            {inner}
          </button>
        );
      })}
    </div>
  );
}

export interface ItemCardProps {
  tool?: ToolKey | ToolToken;
  title: ReactNode;
  meta?: ReactNode;
  href?: string;
  onClick?: () => void;
  right?: ReactNode;
}

export function ItemCard({ tool, title, meta, href, onClick, right }: ItemCardProps) {
  const actionable = href !== undefined || onClick !== undefined;
  const inner = (
    <>
      {tool && <ToolTile tool={tool} size="sm" />}
      <span className={styles.itemText}>
        <span className={styles.itemTitle}>{title}</span>
        {meta && <span className={styles.itemMeta}>{meta}</span>}
      </span>
      {right ?? (actionable && <ToolGlyph name="next" size={16} className={styles.chevron} />)}
    </>
  );
  if (href !== undefined)
    return (
      <Link className={cx(styles.item, styles.itemAction)} href={href}>
        {inner}
      </Link>
    );
  if (onClick)
    return (
      <button type="button" className={cx(styles.item, styles.itemAction)} onClick={onClick}>
        {inner}
      </button>
    );
  return <div className={styles.item}>{inner}</div>;
}

export interface SegmentOption<V extends string> {
  value: V;
  label: ReactNode;
  testid?: string;
}

export function LearnSegmented<V extends string>({
  value,
  onChange,
  options,
  label,
  disabled = false,
  title,
  block = false,
}: {
  value: V;
  onChange: (value: V) => void;
  options: SegmentOption<V>[];
  label: string;
  disabled?: boolean;
  title?: string;
  block?: boolean;
}) {
  const group = useRef<HTMLDivElement | null>(null);
  const thumb = useRef<HTMLSpanElement | null>(null);
  // The thumb slides under the chosen option; it hides when none is chosen.
  useLayoutEffect(() => {
    const el = thumb.current;
    const on = group.current?.querySelector<HTMLElement>("[aria-checked=true]");
    if (!el) return;
    el.hidden = !on;
    if (on) {
      el.style.width = `${on.offsetWidth}px`;
      el.style.transform = `translateX(${on.offsetLeft}px)`;
    }
  });
  return (
    <div ref={group} role="radiogroup" aria-label={label} aria-disabled={disabled || undefined} title={title} className={cx(styles.segmented, block ? styles.block : styles.scroll)}>
      <span ref={thumb} className={styles.thumb} aria-hidden="true" />
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          disabled={disabled}
          data-testid={o.testid}
          className={cx(styles.segment, o.value === value && styles.segmentOn)}
          onClick={() => o.value !== value && onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export type ToneBadgeTone = "mastered" | "needs" | "warn" | "danger" | "info" | "new" | "neutral";
const TONE_LOOK: Record<ToneBadgeTone, string> = { mastered: "success", needs: "warning", warn: "warning", danger: "danger", info: "accent", new: "plain", neutral: "plain" };

export function ToneBadge({ tone, children }: { tone: ToneBadgeTone; children: ReactNode }) {
  return (
    <span className={cx(styles.badge, styles[`badge-${TONE_LOOK[tone]}`])} data-tone={tone}>
      {children}
    </span>
  );
}

export type LearnBadgeTone = "neutral" | "faint" | "grade" | "tutor" | "success" | "accent" | "warn" | "danger";

export function LearnBadge({ tone = "neutral", children }: { tone?: LearnBadgeTone; children: ReactNode }) {
  return (
    <span className={cx(styles.badge, styles[`learn-${tone}`])} data-tone={tone}>
      {tone === "grade" && <span className={styles.dot} aria-hidden="true" />}
      {children}
    </span>
  );
}

export const Kbd = ({ children }: { children: ReactNode }) => <kbd className={styles.kbd}>{children}</kbd>;

export function LearnField({ label, htmlFor, hint, children }: { label: ReactNode; htmlFor?: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className={styles.field}>
      <label className={styles.fieldLabel} htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {hint && <p className={styles.hint}>{hint}</p>}
    </div>
  );
}

export function LearnSection({ title, description, actions, children }: { title: ReactNode; description?: ReactNode; actions?: ReactNode; children?: ReactNode }) {
  return (
    <section className={styles.section}>
      <div className={styles.sectionHead}>
        <div>
          <h2 className={styles.sectionTitle}>{title}</h2>
          {description && <p className={styles.hint}>{description}</p>}
        </div>
        {actions && <div className={styles.actions}>{actions}</div>}
      </div>
      {children}
    </section>
  );
}

export function LearnStat({ label, value, hint }: { label: ReactNode; value: ReactNode; hint?: ReactNode }) {
  return (
    <div className={styles.stat}>
      <span className={styles.statLabel}>{label}</span>
      <span className={styles.statValue}>{value}</span>
      {hint && <span className={styles.hint}>{hint}</span>}
    </div>
  );
}

export const ColorDot = ({ color }: { color: string }) => <span className={styles.colorDot} style={{ background: color }} aria-hidden="true" />;

export type ButtonLook = "primary" | "secondary" | "ghost";

/** The learning pages' button look for links and buttons alike; any other variant is ghost. */
export function buttonClass(variant: string = "secondary", size: "sm" | "md" | "lg" = "md"): string {
  const look: ButtonLook = variant === "primary" || variant === "secondary" ? variant : "ghost";
  return cx(styles.button, styles[`button-${look}`], styles[`button-${size}`]);
}

/** Saves a text as a file; the temporary address is let go `keepMs` later (two seconds unless said). */
export function downloadText(name: string, text: string, type = "text/plain", keepMs = 2_000): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.rel = "noopener";
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), keepMs);
}

/** A tool's name in the page's language, else its token's label. */
export function useToolName(): (tool: ToolKey | ToolToken) => string {
  const t = useTranslations("app.learn.ui.tools");
  return (tool) => {
    const token = typeof tool === "string" ? TOOLS[tool] : tool;
    if (!token) return String(tool);
    return t.has(token.key) ? t(token.key) : token.label;
  };
}
