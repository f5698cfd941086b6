// A "graph" or "chart" block of a message: a calm placeholder while the block still streams,
// the drawing once it is complete, or what stops it from being drawn with its source folded away.
import { useMemo } from "react";
import { useTranslations } from "../../../core/i18n";
import { parseVisual, type VisualResult } from "../visual";
import { ChartView } from "./ChartView";
import { GraphView } from "./GraphView";
import { useSay } from "./hooks";
import styles from "./Visual.module.css";

export interface VisualBlockProps {
  lang: "graph" | "chart";
  body: string;
  /** False while the message is still streaming and the block has not closed. */
  complete: boolean;
  /** The block already parsed (by splitGraphBlocks), so it is not parsed again. */
  parsed?: VisualResult | null;
}

export function VisualBlock({ lang, body, complete, parsed }: VisualBlockProps) {
  const t = useTranslations("app.math");
  const say = useSay();
  const result: VisualResult | null = useMemo(
    () => (complete ? (parsed ?? parseVisual(lang, body, { say, otherLabel: t("chart.other") })) : null),
    [complete, parsed, lang, body, say, t],
  );
  if (!result) {
    return (
      <div className={styles.placeholder} role="status">
        {lang === "chart" ? t("render.drawingChart") : t("render.drawingGraph")}
      </div>
    );
  }
  if (!result.ok) {
    return (
      <div className={styles.failure} role="note">
        <p className={styles.failureTitle}>{result.kind === "chart" ? t("render.chartFailed") : t("render.graphFailed")}</p>
        <p className={styles.failureDetail}>{result.error}</p>
        <details className={styles.source}>
          <summary>{t("render.showSource")}</summary>
          <pre>
            <code>{body}</code>
          </pre>
        </details>
      </div>
    );
  }
  return result.kind === "chart" ? <ChartView spec={result.spec} warnings={result.warnings} /> : <GraphView spec={result.spec} warnings={result.warnings} />;
}
