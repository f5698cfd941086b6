// A small label box beside a point, kept inside the plot (and out of exported pictures).
import styles from "./Visual.module.css";

const CHAR = 6.8;
const LINE = 17;

export function SvgTooltip({ x, y, width, height, lines, bold = 0 }: { x: number; y: number; width: number; height: number; lines: readonly string[]; bold?: number }) {
  const w = Math.ceil(Math.max(...lines.map((l) => [...l].length)) * CHAR + 20);
  const h = lines.length * LINE + 10;
  const left = x + 12 + w > width ? Math.max(2, x - 12 - w) : x + 12;
  const top = Math.min(Math.max(2, y - h - 10), height - h - 2);
  return (
    <g className={styles.tooltip} transform={`translate(${Math.round(left)} ${Math.round(top)})`} aria-hidden="true" data-export="skip">
      <rect width={w} height={h} rx={8} />
      {lines.map((line, i) => (
        <text key={i} x={10} y={LINE * (i + 1)} className={i < bold ? styles.tooltipTitle : undefined}>
          {line}
        </text>
      ))}
    </g>
  );
}
