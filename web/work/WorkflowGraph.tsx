// The workflow's graph: nodes as buttons placed by the layout, edges drawn beneath in SVG. It is
// laid out again when its width changes; each node shows the status of the shown run's step.

import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { AppIcon, type AppIconName } from "../kit/icons/app";
import { StatusDot, type Tone } from "../kit/states";
import { cx } from "../kit/cx";
import { lookUp } from "./i18n";
import { layoutGraph, readGraph, shownStatus, NODE_H } from "./graph";
import { nodeLabel } from "./workflows";
import styles from "./workflows.module.css";

const TYPE_ICON: Readonly<Record<string, AppIconName>> = Object.freeze(
  Object.assign(Object.create(null), {
    trigger: "bolt",
    fetch: "download",
    agent: "sparkle",
    tool: "terminal",
    approval: "shield",
    condition: "branch",
    transform: "refresh",
    notify: "bell",
    swarm: "people",
  }),
);
const KNOWN_TYPES = Object.keys(TYPE_ICON);

const STATUS_TONE: Readonly<Record<string, Tone>> = Object.freeze(Object.assign(Object.create(null), { succeeded: "success", running: "accent", waiting: "warning", failed: "danger" }));

export interface WorkflowGraphProps {
  graph: unknown;
  /** The shown run's step status by node id. */
  statuses?: Readonly<Record<string, string>>;
  selected?: string | null;
  onSelect?: (id: string) => void;
}

export function WorkflowGraph({ graph, statuses = {}, selected = null, onSelect }: WorkflowGraphProps) {
  const t = useTranslations("app.work.graph");
  const kit = useTranslations("app.work.kit.graph.type");
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setWidth(Math.floor(el.clientWidth));
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);
  const nodes = useMemo(() => readGraph(graph), [graph]);
  const layout = useMemo(() => (width > 0 ? layoutGraph(nodes, width) : null), [nodes, width]);

  return (
    <div ref={box} className={styles.graph} role="group" aria-label={t("steps")} data-graph="">
      {!layout ? (
        <p className={styles.muted}>{t("building")}</p>
      ) : (
        <div className={styles.canvas} style={{ width: layout.width, height: layout.height }}>
          <svg className={styles.edges} width={layout.width} height={layout.height} aria-hidden="true">
            {layout.edges.map((e, i) => (
              <g key={i} data-edge={`${e.from}>${e.to}`} data-kind={e.kind}>
                <path d={e.path} className={styles.edge} />
                {e.label && (
                  <text x={e.labelAt.x} y={e.labelAt.y} className={styles.edgeLabel} textAnchor="middle" dominantBaseline="middle">
                    {e.label === "yes" ? t("yes") : e.label === "no" ? t("no") : e.label}
                  </text>
                )}
              </g>
            ))}
          </svg>
          {layout.nodes.map((n) => {
            const type = KNOWN_TYPES.includes(n.type) ? n.type : "transform";
            const label = n.label || nodeLabel({ id: n.id, type: n.type, config: n.config });
            const raw = Object.hasOwn(statuses, n.id) ? statuses[n.id]! : "";
            const status = shownStatus(raw);
            const tone = lookUp(STATUS_TONE, status);
            const typeName = kit(type);
            return (
              <button
                key={n.id}
                type="button"
                className={cx(styles.node, selected === n.id && styles.nodeSelected)}
                style={{ left: n.x, top: n.y, width: n.w, height: NODE_H /* physical: the graph's drawn layout */ }}
                onClick={() => onSelect?.(n.id)}
                aria-pressed={onSelect ? selected === n.id : undefined}
                title={tone ? t("nodeStatus", { type: typeName, label, status: t(`status.${status}`) }) : t("node", { type: typeName, label })}
                data-node={n.id}
                data-node-status={status || undefined}
              >
                <span className={styles.nodeIcon}>
                  <AppIcon name={lookUp(TYPE_ICON, type) ?? "refresh"} size={16} />
                </span>
                <span className={styles.nodeText}>
                  <span className={styles.nodeType}>{typeName}</span>
                  <span className={styles.nodeLabel}>{label}</span>
                </span>
                {tone && <StatusDot tone={tone} label={t(`status.${status}`)} />}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
