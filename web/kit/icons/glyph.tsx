import { MIRRORED, type Shape } from "./shapes";

/** 1.6 for small icons (16 px or less, or the size classes 3, 3.5 and 4), else 1.7. */
export function iconStrokeWidth(className?: string, size?: number): number {
  if (size !== undefined && size <= 16) return 1.6;
  if (className && /(^|\s)size-(3|3\.5|4)(\s|$)/.test(className)) return 1.6;
  return 1.7;
}

export interface GlyphProps {
  shape: Shape;
  size?: number;
  strokeWidth?: number;
  className?: string;
  box?: number;
}

/** One line drawing in the current text colour, hidden from assistive technology. */
export function Glyph({ shape, size = 20, strokeWidth = 1.7, className, box = 24 }: GlyphProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox={`0 0 ${box} ${box}`}
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
      data-mirror={MIRRORED.has(shape) ? "" : undefined}
    >
      {shape.map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}

export interface IconProps<N extends string> {
  name: N | (string & {});
  size?: number;
  strokeWidth?: number;
  className?: string;
}

/**
 * A component that draws one icon of `table` by name. An unknown name draws `fallback`, or
 * nothing when the set has none. `stroke` gives the width when the caller does not.
 */
export function iconSet<N extends string>(table: Record<N, Shape>, fallback: N | null, stroke: (className?: string, size?: number) => number) {
  function SetIcon({ name, size = 20, strokeWidth, className }: IconProps<N>) {
    const shape = Object.hasOwn(table, name) ? table[name as N] : fallback && table[fallback];
    if (!shape) return null;
    return <Glyph shape={shape} size={size} strokeWidth={strokeWidth ?? stroke(className, size)} className={className} />;
  }
  return SetIcon;
}
