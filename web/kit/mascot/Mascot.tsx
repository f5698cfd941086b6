// The little character of the gate, empty states, errors and calm screens. Drawn inline in SVG,
// so it follows the theme's colours (the dark variant comes from the tokens) and costs no image
// requests. Decorative unless given `alt`.

import { useEffect } from "react";
import { cx } from "../cx";
import { installMascotMotion } from "./motion";
import { ArmsPart, MASCOT_POSES, PoseFace, poseLook, type MascotPoseName } from "./poses";
import styles from "./Mascot.module.css";
import "./mascot-motion.css";

export { MASCOT_POSES, type MascotPoseName };

export type MascotState = "idle" | "wave" | "thinking" | "working" | "done" | "error" | "sleep";

/** Figures this size and up stand on a shadow. */
export const SHADOW_FROM_PX = 64;

export interface MascotProps {
  state?: MascotState;
  /** Size in pixels (default 80). */
  size?: number;
  /** The pose; by default from the state. */
  pose?: MascotPoseName;
  /** Makes the figure an image with this description; without it, it is hidden from assistive technology. */
  alt?: string;
  /** Kept for callers that rank first-screen images; the inline drawing needs no loading. */
  priority?: boolean;
  /** Hops in once when it first shows. */
  enter?: boolean;
  /** Overrides the size rule for the shadow. */
  shadow?: boolean;
  className?: string;
}

export function poseForState(state: MascotState): MascotPoseName {
  if (state === "sleep") return "sleep";
  if (state === "wave") return "wave";
  return "hello2";
}

export function Mascot({ state = "idle", size = 80, pose, alt, enter = false, shadow, className }: MascotProps) {
  useEffect(() => installMascotMotion(), []);
  const name = pose ?? poseForState(state);
  const look = poseLook(name);
  const grounded = (shadow ?? size >= SHADOW_FROM_PX) && name !== "peek";
  const label = alt ? { role: "img", "aria-label": alt } : { "aria-hidden": true as const };
  return (
    <svg
      viewBox="-12 -16 144 144"
      width={size}
      height={size}
      focusable="false"
      {...label}
      data-quarn-mascot=""
      data-state={state}
      data-pose={name}
      className={cx(styles.mascot, className)}
    >
      {grounded && <ellipse data-part="shadow" cx="60" cy="118" rx="30" ry="4" className={styles.shadow} />}
      <g data-part={enter ? "enter" : undefined}>
        <g data-part="figure">
          <g data-part="body">
            <path d="M60 15 v-4" className={styles.stem} />
            <circle cx="60" cy="9" r="5" className={styles.antenna} />
            <path d="M60 14 C88 14 104 34 104 62 C104 88 86 104 60 104 C34 104 16 88 16 62 C16 34 32 14 60 14Z" className={styles.body} />
            <path d="M60 14 C88 14 104 34 104 62 C104 70 102 77 99 83 C94 52 78 30 48 18 C52 15 56 14 60 14Z" className={styles.shade} />
          </g>
          <ArmsPart arms={look.arms} />
          <PoseFace look={look} worried={state === "error"} glad={state === "done"} />
          {look.prop && <g data-part="prop">{look.prop}</g>}
        </g>
      </g>
    </svg>
  );
}
