// The small pieces every work page is built from: thin layers over the page kit, so the area
// looks like the rest of the application.

import { useId, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Link } from "../core/router/router";
import { Button } from "../kit/Button";
import { Modal } from "../kit/Modal";
import { AppIcon, type AppIconName } from "../kit/icons/app";
import { PageHead, PageScroll, PageSection, BackLink } from "../kit/page";
import { EmptyState, ErrorNotice, ProgressBar, Skeleton, SkeletonRows, Spinner, type Tone } from "../kit/states";
import { Segmented, type SegmentedOption } from "../kit/controls";
import { cx } from "../kit/cx";
import { CopyButton, CopyField } from "../kit/copy";
import type { Async } from "./async";
import { kitText, localisedTable, lookUp } from "./i18n";
import { nameColour } from "./workflows";
import styles from "./kit.module.css";

export function WorkPage({ wide = false, children }: { wide?: boolean; children: ReactNode }) {
  return <PageScroll wide={wide}>{children}</PageScroll>;
}

export function WorkPageHeader({ title, lede, actions, back }: { title: ReactNode; lede?: ReactNode; actions?: ReactNode; back?: { href: string; label?: string } }) {
  return <PageHead title={title} lead={lede} actions={actions} back={back ? <BackLink href={back.href} label={back.label} /> : undefined} />;
}

export function WorkSection({ title, sub, actions, children }: { title?: ReactNode; sub?: ReactNode; actions?: ReactNode; children: ReactNode }) {
  return (
    <PageSection title={title} description={sub} actions={actions}>
      {children}
    </PageSection>
  );
}

export type WorkButtonKind = "primary" | "secondary" | "ghost" | "danger";
const VARIANTS = { primary: "primary", secondary: "plain", ghost: "quiet", danger: "danger" } as const;

export interface WorkButtonProps {
  kind?: WorkButtonKind;
  size?: "sm" | "md";
  icon?: AppIconName;
  busy?: boolean;
  disabled?: boolean;
  type?: "button" | "submit";
  form?: string;
  onClick?: () => void;
  children?: ReactNode;
}

export function WorkButton({ kind = "secondary", size = "md", icon, busy = false, disabled, children, ...rest }: WorkButtonProps) {
  return (
    <Button variant={VARIANTS[kind]} size={size} disabled={disabled || busy} aria-busy={busy || undefined} {...rest}>
      {busy ? <Spinner size={14} /> : icon ? <AppIcon name={icon} size={16} /> : null}
      {children}
    </Button>
  );
}

export function WorkLinkButton({ href, kind = "secondary", icon, children }: { href: string; kind?: WorkButtonKind; icon?: AppIconName; children: ReactNode }) {
  return (
    <Link href={href} className={cx(styles.linkButton, styles[kind])}>
      {icon && <AppIcon name={icon} size={16} />}
      {children}
    </Link>
  );
}

export function WorkBadge({ tone = "neutral", icon, children }: { tone?: Tone; icon?: AppIconName; children: ReactNode }) {
  return (
    <span className={cx(styles.badge, styles[`tone-${tone}`])}>
      {icon && <AppIcon name={icon} size={14} />}
      {children}
    </span>
  );
}

export function WorkField({ label, help, error, children, htmlFor }: { label: ReactNode; help?: ReactNode; error?: string | null; htmlFor: string; children: ReactNode }) {
  return (
    <div className={styles.field}>
      <label htmlFor={htmlFor} className={styles.fieldLabel}>
        {label}
      </label>
      {children}
      {help && !error && <span className={styles.fieldHelp}>{help}</span>}
      {error && (
        <span className={styles.fieldError} role="alert">
          {error}
        </span>
      )}
    </div>
  );
}

export const WorkSegmented = <V extends string>(props: { value: V; options: SegmentedOption<V>[]; onChange: (value: V) => void; label: string }) => <Segmented {...props} />;

export function WorkDialog({ open, onClose, title, sub, footer, children }: { open: boolean; onClose: () => void; title: ReactNode; sub?: ReactNode; footer?: ReactNode; children?: ReactNode }) {
  return (
    <Modal open={open} onClose={onClose} title={title} description={sub} footer={footer}>
      {children}
    </Modal>
  );
}

export { Drawer as WorkDrawer } from "../kit/Drawer";

export function WorkEmpty({ icon, title, body, action }: { icon?: AppIconName; title: ReactNode; body?: ReactNode; action?: ReactNode }) {
  return (
    <EmptyState icon={icon ? <AppIcon name={icon} /> : undefined} title={title} action={action}>
      {body}
    </EmptyState>
  );
}

export function WorkError({ text, onRetry }: { text?: ReactNode; onRetry?: () => void }) {
  return <ErrorNotice text={text} onRetry={onRetry} />;
}

export function WorkSkeleton({ rows = 3 }: { rows?: number }) {
  return <SkeletonRows count={rows} />;
}

export function WorkCardSkeleton() {
  return (
    <div className={styles.cardSkeleton} aria-hidden="true">
      <Skeleton className={styles.skeletonTitle} />
      <Skeleton />
      <Skeleton className={styles.skeletonShort} />
    </div>
  );
}

/** The loading, error and data states of a `useAsync` load. */
export function WorkLoader<T>({ load, children, skeleton }: { load: Async<T>; children: (data: T) => ReactNode; skeleton?: ReactNode }) {
  if (load.error) return <WorkError text={load.error} onRetry={load.reload} />;
  if (load.loading && load.data === undefined) return <>{skeleton ?? <WorkSkeleton />}</>;
  return <>{load.data === undefined ? null : children(load.data)}</>;
}

export function WorkStat({ label, value, hint }: { label: ReactNode; value: ReactNode; hint?: ReactNode }) {
  return (
    <div className={styles.stat}>
      <span className={styles.statValue}>{value}</span>
      <span className={styles.statLabel}>{label}</span>
      {hint && <span className={styles.fieldHelp}>{hint}</span>}
    </div>
  );
}

export function WorkMeter({ value, label, tone }: { value: number; label?: string; tone?: Tone }) {
  return <ProgressBar value={value} label={label} tone={tone ?? (value >= 1 ? "danger" : value >= 0.8 ? "warning" : "accent")} />;
}

/** Initials: the first letters of the first two words, "?" when there are none. */
export function initials(name: string): string {
  const letters = name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => Array.from(w)[0]!.toUpperCase());
  return letters.join("") || "?";
}

export function WorkAvatar({ name, agent = false, size = "md" }: { name: string; agent?: boolean; size?: "sm" | "md" }) {
  return (
    <span className={cx(styles.avatar, styles[`colour-${nameColour(name)}`], size === "sm" && styles.avatarSmall)} aria-hidden="true" data-agent={agent || undefined}>
      {initials(name)}
      {agent && (
        <span className={styles.agentMark}>
          <AppIcon name="sparkle" size={12} />
        </span>
      )}
    </span>
  );
}

export function WorkIcon({ name, className }: { name: string; className?: string }) {
  const known = lookUp(WORK_ICON_NAMES, name);
  return <AppIcon name={known ?? "agent"} size={16} className={className} />;
}
const WORK_ICON_NAMES: Readonly<Record<string, AppIconName>> = Object.freeze(
  Object.assign(Object.create(null), { chat: "chat", shield: "shield", sparkle: "sparkle", edit: "edit", receipt: "receipt", bank: "bank", clock: "clock", terminal: "terminal", key: "key", agent: "agent", bot: "agent" }),
);

export { CopyButton, CopyField };

export interface SentInvite {
  email: string;
  emailed: boolean;
  link?: string;
}

/** The invites just sent; those not e-mailed show their link to pass on by hand. */
export function InviteResult({ sent }: { sent: readonly SentInvite[] }) {
  const t = useTranslations("app.work.kit.inviteResult");
  const unsent = sent.filter((s) => !s.emailed);
  return (
    <div className={styles.inviteResult} data-invite-result="">
      <p>{t("emailSent", { count: sent.length - unsent.length })}</p>
      {unsent.map((s) => (
        <div key={s.email} className={styles.field}>
          <span className={styles.fieldLabel}>{t("sendYourself", { email: s.email })}</span>
          {s.link && <CopyField value={s.link} label={t("copyLabel", { email: s.email })} />}
        </div>
      ))}
      {unsent.length > 0 && <p className={styles.fieldHelp}>{t("note")}</p>}
    </div>
  );
}

// ---- risk ---------------------------------------------------------------------------------

export const RISK_AXES = ["reversibility", "money", "reach", "sensitivity"] as const;
type RiskAxis = (typeof RISK_AXES)[number];

const RISK_LABELS = localisedTable({ reversibility: "Reversibility", money: "Money", reach: "Reach", sensitivity: "Sensitivity" }, (k, en) => kitText(`risk.${k}.label`, en));
const RISK_WORDS: Readonly<Record<RiskAxis, readonly string[]>> = {
  reversibility: ["Easy to undo", "Undo takes work", "Hard to undo", "Can't be undone"],
  money: ["No money", "Small amount", "Large amount", "Very large amount"],
  reach: ["Only you", "Your team", "The whole company", "People outside"],
  sensitivity: ["Public", "Internal", "Confidential", "Restricted"],
};

/** A risk score from 0 to 3, or null when the record has none. */
function score(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? Math.min(3, Math.max(0, v)) : null;
}

/** A request's four risk scores; compact shows them only when one rounds to 2 or more. */
export function RiskChips({ risk, compact = false }: { risk: unknown; compact?: boolean }) {
  const t = useTranslations("app.work.kit.risk");
  const titleId = useId();
  const rec = risk && typeof risk === "object" ? (risk as Record<string, unknown>) : {};
  const scores = RISK_AXES.map((axis) => [axis, score(rec[axis])] as const).filter((e): e is readonly [RiskAxis, number] => e[1] !== null);
  if (scores.length === 0) return null;
  if (compact && !scores.some(([, s]) => Math.round(s) >= 2)) return null;
  return (
    <div className={styles.risk} role="group" aria-labelledby={titleId} data-risk="">
      <span id={titleId} className="visually-hidden">
        {t("title")}
      </span>
      {scores.map(([axis, s]) => {
        const level = Math.round(s);
        const words = t.has(`${axis}.words`) && Array.isArray(t.raw(`${axis}.words`)) ? (t.raw(`${axis}.words`) as string[]) : RISK_WORDS[axis];
        return (
          <span key={axis} className={cx(styles.riskChip, styles[`risk-${level}`])} title={t("chipTitle", { label: RISK_LABELS[axis], words: words[level] ?? "" })}>
            {t("chipLabel", { label: RISK_LABELS[axis], level })}
          </span>
        );
      })}
    </div>
  );
}
