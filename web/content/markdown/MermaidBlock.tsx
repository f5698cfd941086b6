// A fenced "mermaid" block as a diagram: a skeleton while the reply streams, then the cleaned
// SVG with zoom, full screen, copy as image and downloads; the source when it cannot be drawn.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslations } from "../../core/i18n";
import { DIAGRAM_PARTS_MAX, diagramParts, renderMermaid, tokenColor } from "./mermaid";
import { copyPng, saveMade, svgFile, svgToPng, type ImageOutcome } from "../../kit/svg-image";
import { useFullScreen } from "../math/render/hooks";
import styles from "./Diagram.module.css";

export interface MermaidBlockProps {
  source: string;
  streaming: boolean;
}

const ZOOM_STEP = 1.25;
const MIN_ZOOM = 0.25;
const MAX_ZOOM = 4;

/** The skeleton's height while streaming: by line count for flowcharts, else 224 px (in 40 px steps). */
export function skeletonHeight(source: string): number {
  const first = source.trimStart().split("\n", 1)[0] ?? "";
  if (!/^(flowchart|graph)\b/.test(first)) return 224;
  const lines = source.split("\n").filter((l) => l.trim() !== "").length;
  return Math.min(560, Math.max(200, Math.round((120 + lines * 28) / 40) * 40));
}

/** The diagram's own width (its view box), which zoom 100% shows at most. */
function naturalWidth(svg: string): number {
  const m = /viewBox="[-\d.e]+[\s,]+[-\d.e]+[\s,]+([\d.e]+)/.exec(svg);
  const w = m ? Number(m[1]) : NaN;
  return Number.isFinite(w) && w > 0 ? Math.ceil(w) : 800;
}

// The theme is the root element's data-theme; diagrams redraw when it changes.
function subscribeTheme(fn: () => void) {
  const observer = new MutationObserver(fn);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}
const readTheme = () => document.documentElement.dataset.theme ?? "";

export function MermaidBlock({ source, streaming }: MermaidBlockProps) {
  const t = useTranslations("app.markdown.diagram");
  const theme = useSyncExternalStore(subscribeTheme, readTheme, () => "");
  const [result, setResult] = useState<{ svg: string } | { error: true } | null>(null);
  const [zoom, setZoom] = useState(1);
  const [status, setStatus] = useState("");
  const [figure, full, toggleFull] = useFullScreen<HTMLElement>();
  const canvas = useRef<HTMLDivElement | null>(null);
  const [drawAnyway, setDrawAnyway] = useState(false);
  const large = useMemo(() => diagramParts(source) > DIAGRAM_PARTS_MAX, [source]);
  const held = large && !drawAnyway;

  useEffect(() => {
    if (streaming || held) return;
    let live = true;
    renderMermaid(source).then(
      (svg) => live && setResult({ svg }),
      () => live && setResult({ error: true }),
    );
    return () => {
      live = false;
    };
  }, [source, streaming, theme, held]);

  if (held && !streaming) {
    return (
      <div className={styles.failed} role="note" data-testid="diagram-held">
        <p>{t("large")}</p>
        <button type="button" className={styles.drawAnyway} onClick={() => setDrawAnyway(true)}>
          {t("drawAnyway")}
        </button>
        <pre>
          <code>{source}</code>
        </pre>
      </div>
    );
  }
  if (streaming || !result) {
    return <div className={styles.skeleton} data-height={skeletonHeight(source)} role="status" aria-label={t("drawing")} />;
  }
  if ("error" in result) {
    return (
      <div className={styles.failed} role="note">
        <p>{t("failed")}</p>
        <pre>
          <code>{source}</code>
        </pre>
      </div>
    );
  }

  const svgOf = () => canvas.current?.querySelector("svg") ?? null;
  const png = () => {
    const svg = svgOf();
    if (!svg) return Promise.reject(new Error("no diagram"));
    return svgToPng(svg, tokenColor("--surface", "#ffffff"));
  };
  const say = (outcome: ImageOutcome) => setStatus(t(outcome === "copied" ? "imageCopied" : outcome === "saved" ? "imageSaved" : "imageFailed"));
  const copy = async () => say(await copyPng(png, "diagram.png"));
  const savePng = async () => say(await saveMade("diagram.png", png));
  const saveSvg = async () => {
    const svg = svgOf();
    if (svg) say(await saveMade("diagram.svg", () => svgFile(svg)));
  };
  const zoomBy = (f: number) => setZoom((z) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z * f)));

  return (
    <figure ref={figure} className={styles.diagram} aria-label={t("label")}>
      <div className={styles.tools}>
        <button type="button" className={styles.tool} onClick={() => zoomBy(1 / ZOOM_STEP)} aria-label={t("zoomOut")} title={t("zoomOut")}>
          −
        </button>
        <button type="button" className={styles.tool} onClick={() => setZoom(1)} aria-label={t("reset")} title={t("reset")}>
          {Math.round(zoom * 100)}%
        </button>
        <button type="button" className={styles.tool} onClick={() => zoomBy(ZOOM_STEP)} aria-label={t("zoomIn")} title={t("zoomIn")}>
          +
        </button>
        <span className={styles.gap} />
        <button type="button" className={styles.tool} onClick={() => void copy()} title={t("copyHint")}>
          {t("copy")}
        </button>
        <button type="button" className={styles.tool} onClick={() => void saveSvg()}>
          {t("downloadSvg")}
        </button>
        <button type="button" className={styles.tool} onClick={() => void savePng()}>
          {t("downloadPng")}
        </button>
        <button type="button" className={styles.tool} onClick={toggleFull} aria-pressed={full}>
          {full ? t("exitFullScreen") : t("fullScreen")}
        </button>
      </div>
      <div className={styles.viewport}>
        <div
          ref={canvas}
          className={styles.canvas}
          style={{ "--zoom": zoom, "--natural-width": `${naturalWidth(result.svg)}px` } as React.CSSProperties}
          // Cleaned by cleanSvg: no scripts, foreign content, event attributes or outside links.
          dangerouslySetInnerHTML={{ __html: result.svg }}
        />
      </div>
      <p className={styles.status} role="status" aria-live="polite">
        {status}
      </p>
    </figure>
  );
}
