// The frame every study card shares: the tool's tile, title, meta line and badge, then the body
// and the foot's actions. While loading the meta and body are placeholders; a failed load says so
// in the meta and keeps the frame.

import { Component, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { errorMessage } from "../../core/client/errors";
import { Button } from "../../kit/Button";
import { ToolTile } from "../kit/parts";
import { toolFor } from "../study/tools";
import styles from "./cards.module.css";

export interface FrameProps {
  kind: string;
  title: ReactNode;
  meta?: ReactNode;
  badge?: ReactNode;
  loading?: boolean;
  error?: unknown;
  children?: ReactNode;
  foot?: ReactNode;
}

export function CardFrame({ kind, title, meta, badge, loading = false, error = null, children, foot }: FrameProps) {
  const t = useTranslations("app.learn.cards");
  const state = error ? "error" : loading ? "loading" : "ready";
  return (
    <section className={styles.card} data-study-card={kind} data-state={state} aria-busy={loading || undefined}>
      <header className={styles.head}>
        <ToolTile tool={toolFor(kind)} size="md" />
        <div className={styles.titles}>
          <h3 className={styles.title}>{title}</h3>
          <p className={styles.meta}>{error ? t("notAvailable", { error: errorMessage(error) }) : loading ? <span className={styles.bar} /> : meta}</p>
        </div>
        {badge && !loading && !error && <span className={styles.badge}>{badge}</span>}
      </header>
      {loading && !error ? (
        <div className={styles.body} aria-hidden="true">
          <span className={styles.line} />
          <span className={styles.line} />
        </div>
      ) : (
        !error && children && <div className={styles.body}>{children}</div>
      )}
      {!loading && !error && foot && <footer className={styles.foot}>{foot}</footer>}
    </section>
  );
}

function DrawFailed({ kind, label, onRetry }: { kind: string; label: string; onRetry: () => void }) {
  const t = useTranslations("app.learn.cards");
  return (
    <CardFrame kind={kind} title={label || t(`kinds.${kind}`)} meta={t("drawFailed")}>
      <Button size="sm" onClick={onRetry}>
        {t("tryAgain")}
      </Button>
    </CardFrame>
  );
}

interface BoundaryProps {
  kind: string;
  label: string;
  onRetry: () => void;
  children: ReactNode;
}

/** A card that fails to draw offers Try again, and the rest of the message stays. */
export class CardBoundary extends Component<BoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.warn("A study card failed to draw", error);
  }

  private retry = () => {
    this.props.onRetry();
    this.setState({ failed: false });
  };

  render() {
    return this.state.failed ? <DrawFailed kind={this.props.kind} label={this.props.label} onRetry={this.retry} /> : this.props.children;
  }
}
