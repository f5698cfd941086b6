// The mascot's poses: one body, with the face, arms and the thing it holds changing per pose.
// Drawn in a 120-unit square; props may reach a little beyond it.

import type { ReactNode } from "react";
import styles from "./Mascot.module.css";

export const MASCOT_POSES = [
  "approve",
  "branch",
  "build",
  "calendar",
  "celebrate",
  "chat",
  "code",
  "devices",
  "heart",
  "hello2",
  "idea",
  "mail",
  "memory",
  "morning",
  "music",
  "pay",
  "peek",
  "point",
  "read",
  "shield",
  "shop",
  "sleep",
  "travel",
  "voice",
  "wave",
] as const;
export type MascotPoseName = (typeof MASCOT_POSES)[number];

type Eyes = "open" | "happy" | "closed" | "wink" | "side" | "up" | "down";
type Mouth = "smile" | "grin" | "o" | "flat";
type Arms = "down" | "up" | "wave" | "point" | "hold" | "none";

interface PoseLook {
  eyes: Eyes;
  mouth: Mouth;
  arms: Arms;
  cheeks?: boolean;
  prop?: ReactNode;
}

const EYE_AT: Record<Exclude<Eyes, "happy" | "closed" | "wink">, [number, number]> = {
  open: [0, 0],
  side: [3, 0],
  up: [1, -4],
  down: [0, 4],
};

export function EyesPart({ eyes }: { eyes: Eyes }) {
  if (eyes === "happy") {
    return (
      <g data-part="eyes">
        <path d="M40 60 q6 -7 12 0" className={styles.line} />
        <path d="M68 60 q6 -7 12 0" className={styles.line} />
      </g>
    );
  }
  if (eyes === "closed") {
    return (
      <g data-part="eyes">
        <path d="M40 58 q6 5 12 0" className={styles.line} />
        <path d="M68 58 q6 5 12 0" className={styles.line} />
      </g>
    );
  }
  if (eyes === "wink") {
    return (
      <g data-part="eyes">
        <circle cx="46" cy="58" r="5" className={styles.eye} />
        <path d="M68 60 q6 -7 12 0" className={styles.line} />
      </g>
    );
  }
  const [dx, dy] = EYE_AT[eyes];
  return (
    <g data-part="eyes">
      <circle cx={46 + dx} cy={58 + dy} r="5" className={styles.eye} />
      <circle cx={74 + dx} cy={58 + dy} r="5" className={styles.eye} />
    </g>
  );
}

function MouthPart({ mouth }: { mouth: Mouth }) {
  if (mouth === "grin") return <path d="M50 70 q10 12 20 0 z" className={styles.mouthFill} />;
  if (mouth === "o") return <circle cx="60" cy="75" r="3.5" className={styles.line} />;
  if (mouth === "flat") return <path d="M54 74 h12" className={styles.line} />;
  return <path d="M52 72 q8 7 16 0" className={styles.line} />;
}

function ArmsPart({ arms }: { arms: Arms }) {
  if (arms === "none") return null;
  const left = arms === "up" ? "M22 58 q-10 -10 -8 -22" : "M21 66 q-8 8 -6 16";
  let right: ReactNode;
  if (arms === "up") right = <path d="M98 58 q10 -10 8 -22" className={styles.arm} />;
  else if (arms === "wave")
    right = (
      <g data-part="waving">
        <path d="M98 62 q12 -8 12 -22" className={styles.arm} />
        <path d="M116 26 q4 4 2 9 M121 22 q6 6 3 13" className={styles.motionLine} />
      </g>
    );
  else if (arms === "point")
    right = (
      <>
        <path d="M100 68 h14" className={styles.arm} />
        <circle cx="119" cy="68" r="3" className={styles.hand} />
      </>
    );
  else if (arms === "hold") right = <path d="M98 68 q6 8 2 18" className={styles.arm} />;
  else right = <path d="M99 66 q8 8 6 16" className={styles.arm} />;
  return (
    <g data-part="arms">
      <path d={left} className={styles.arm} />
      {right}
    </g>
  );
}

const S = styles;

// What each pose holds or shows beside the body.
const PROPS: Partial<Record<MascotPoseName, ReactNode>> = {
  approve: (
    <>
      <circle cx="98" cy="90" r="14" className={S.success} />
      <path d="M91 90 l5 5 l9 -10" className={S.onColour} />
    </>
  ),
  branch: (
    <g className={S.propLine}>
      <path d="M96 76 V102 M96 94 C96 86 112 92 112 84" />
      <circle cx="96" cy="73" r="4" className={S.paper} />
      <circle cx="96" cy="105" r="4" className={S.paper} />
      <circle cx="112" cy="81" r="4" className={S.paper} />
    </g>
  ),
  build: (
    <>
      <path d="M90 110 L106 84" className={S.handle} />
      <path d="M99 76 l16 9 l-5 8 l-16 -9z" className={S.metal} />
    </>
  ),
  calendar: (
    <>
      <rect x="86" y="80" width="30" height="28" rx="4" className={S.paper} />
      <path d="M86 84 a4 4 0 0 1 4 -4 h22 a4 4 0 0 1 4 4 v5 h-30z" className={S.danger} />
      <path d="M93 96 h4 M101 96 h4 M109 96 h2 M93 102 h4 M101 102 h4" className={S.propLine} />
    </>
  ),
  celebrate: (
    <g data-part="confetti">
      <rect x="4" y="18" width="6" height="3" rx="1" transform="rotate(-30 7 19)" className={S.warning} />
      <rect x="108" y="10" width="6" height="3" rx="1" transform="rotate(25 111 11)" className={S.danger} />
      <circle cx="16" cy="4" r="2.5" className={S.info} />
      <circle cx="100" cy="-2" r="2.5" className={S.success} />
      <rect x="118" y="40" width="6" height="3" rx="1" transform="rotate(60 121 41)" className={S.info} />
      <rect x="-4" y="44" width="6" height="3" rx="1" transform="rotate(10 -1 45)" className={S.success} />
      <circle cx="34" cy="-6" r="2" className={S.danger} />
      <circle cx="82" cy="-8" r="2" className={S.warning} />
    </g>
  ),
  chat: (
    <>
      <path d="M86 -2 h28 a6 6 0 0 1 6 6 v14 a6 6 0 0 1 -6 6 h-14 l-7 6 v-6 h-7 a6 6 0 0 1 -6 -6 v-14 a6 6 0 0 1 6 -6z" className={S.paper} />
      <circle cx="93" cy="11" r="2" className={S.ink} />
      <circle cx="100" cy="11" r="2" className={S.ink} />
      <circle cx="107" cy="11" r="2" className={S.ink} />
    </>
  ),
  code: (
    <>
      <path d="M86 -2 h28 a6 6 0 0 1 6 6 v14 a6 6 0 0 1 -6 6 h-14 l-7 6 v-6 h-7 a6 6 0 0 1 -6 -6 v-14 a6 6 0 0 1 6 -6z" className={S.paper} />
      <path d="M93 6 l-5 5 l5 5 M107 6 l5 5 l-5 5 M102 4 l-4 14" className={S.propLine} />
    </>
  ),
  devices: (
    <>
      <rect x="80" y="80" width="30" height="20" rx="2.5" className={S.paper} />
      <rect x="84" y="84" width="22" height="12" rx="1" className={S.screen} />
      <path d="M76 102 h38 l-3 4 h-32z" className={S.metal} />
      <rect x="108" y="88" width="11" height="19" rx="2.5" className={S.paper} />
      <rect x="110" y="91" width="7" height="12" rx="1" className={S.screen} />
    </>
  ),
  heart: <path d="M98 106 C84 96 85 82 92 82 C95.5 82 98 85 98 87 C98 85 100.5 82 104 82 C111 82 112 96 98 106z" className={S.danger} />,
  idea: (
    <>
      <path d="M100 -8 l0 -3 M88 -2 l-3 -3 M112 -2 l3 -3 M84 8 h-4 M116 8 h4" className={S.rays} />
      <circle cx="100" cy="8" r="9" className={S.warning} />
      <rect x="95.5" y="16" width="9" height="6" rx="2" className={S.metal} />
    </>
  ),
  mail: (
    <>
      <rect x="84" y="82" width="32" height="22" rx="3" className={S.paper} />
      <path d="M85 84 l15 11 l15 -11" className={S.propLine} />
    </>
  ),
  memory: (
    <>
      <rect x="84" y="82" width="26" height="26" rx="3" className={S.accentSoft} />
      <rect x="88" y="78" width="26" height="26" rx="3" className={S.paper} />
      <path d="M93 86 h16 M93 92 h16 M93 98 h10" className={S.propLine} />
      <path d="M116 66 l2 5 l5 2 l-5 2 l-2 5 l-2 -5 l-5 -2 l5 -2z" className={S.warning} />
    </>
  ),
  morning: (
    <>
      <path d="M94 78 q-3 -4 0 -8 q3 -4 0 -8 M102 78 q-3 -4 0 -8 q3 -4 0 -8" className={S.rays} />
      <rect x="88" y="82" width="20" height="22" rx="4" className={S.warning} />
      <path d="M108 87 q8 0 8 7 q0 7 -8 7" className={S.handleLine} />
    </>
  ),
  music: (
    <g data-part="notes">
      <path d="M98 2 V22" className={S.propLine} />
      <ellipse cx="94" cy="23" rx="4.5" ry="3.5" className={S.ink} />
      <path d="M106 -4 L118 -8 V14 M106 -4 V18" className={S.propLine} />
      <ellipse cx="102" cy="19" rx="4.5" ry="3.5" className={S.ink} />
      <ellipse cx="114" cy="15" rx="4.5" ry="3.5" className={S.ink} />
    </g>
  ),
  pay: (
    <>
      <rect x="82" y="84" width="34" height="22" rx="3" className={S.accent} />
      <rect x="82" y="89" width="34" height="4" className={S.ink} />
      <rect x="87" y="97" width="8" height="5" rx="1" className={S.warning} />
    </>
  ),
  peek: (
    <>
      <rect x="-6" y="84" width="132" height="36" rx="8" className={S.ledge} />
      <circle cx="36" cy="86" r="6" className={S.hand} />
      <circle cx="84" cy="86" r="6" className={S.hand} />
    </>
  ),
  read: (
    <>
      <path d="M60 90 q-15 -7 -30 0 v20 q15 -7 30 0 q15 -7 30 0 v-20 q-15 -7 -30 0z" className={S.paper} />
      <path d="M60 90 v20 M36 96 q8 -3 18 0 M66 96 q8 -3 18 0 M36 102 q8 -3 18 0 M66 102 q8 -3 18 0" className={S.propLine} />
    </>
  ),
  shield: (
    <>
      <path d="M100 76 l15 5 v11 c0 9 -6 15 -15 19 c-9 -4 -15 -10 -15 -19 v-11z" className={S.accent} />
      <path d="M93 93 l5 5 l9 -10" className={S.onColour} />
    </>
  ),
  shop: (
    <>
      <path d="M93 88 v-5 a7 7 0 0 1 14 0 v5" className={S.handleLine} />
      <path d="M86 86 h28 l-2 22 h-24z" className={S.warning} />
    </>
  ),
  sleep: (
    <g data-part="zzz">
      <path d="M90 8 h10 l-10 11 h10" className={S.propLine} />
      <path d="M106 -6 h7 l-7 8 h7" className={S.propLine} />
    </g>
  ),
  travel: (
    <>
      <path d="M94 86 v-4 a3 3 0 0 1 3 -3 h8 a3 3 0 0 1 3 3 v4" className={S.handleLine} />
      <rect x="86" y="86" width="30" height="22" rx="4" className={S.info} />
      <path d="M94 86 v22 M108 86 v22" className={S.onColour} />
      <path d="M90 4 L118 -8 L108 18 L102 10z" className={S.paper} />
    </>
  ),
  voice: (
    <>
      <path d="M90 90 a10 10 0 0 0 20 0 M100 100 v8 M94 108 h12" className={S.propLine} />
      <rect x="94" y="74" width="12" height="22" rx="6" className={S.metal} />
      <path d="M114 78 q4 6 0 12 M119 74 q7 10 0 20" className={S.rays} />
    </>
  ),
};

const LOOKS: Record<MascotPoseName, Omit<PoseLook, "prop">> = {
  approve: { eyes: "happy", mouth: "smile", arms: "hold", cheeks: true },
  branch: { eyes: "side", mouth: "smile", arms: "hold" },
  build: { eyes: "down", mouth: "flat", arms: "hold" },
  calendar: { eyes: "side", mouth: "smile", arms: "hold" },
  celebrate: { eyes: "happy", mouth: "grin", arms: "up", cheeks: true },
  chat: { eyes: "open", mouth: "grin", arms: "down" },
  code: { eyes: "up", mouth: "smile", arms: "down" },
  devices: { eyes: "side", mouth: "smile", arms: "hold" },
  heart: { eyes: "happy", mouth: "smile", arms: "hold", cheeks: true },
  hello2: { eyes: "open", mouth: "smile", arms: "down", cheeks: true },
  idea: { eyes: "up", mouth: "o", arms: "down" },
  mail: { eyes: "open", mouth: "smile", arms: "hold" },
  memory: { eyes: "up", mouth: "smile", arms: "hold" },
  morning: { eyes: "happy", mouth: "smile", arms: "hold", cheeks: true },
  music: { eyes: "closed", mouth: "grin", arms: "down", cheeks: true },
  pay: { eyes: "open", mouth: "smile", arms: "hold" },
  peek: { eyes: "up", mouth: "flat", arms: "none" },
  point: { eyes: "side", mouth: "smile", arms: "point" },
  read: { eyes: "down", mouth: "flat", arms: "none" },
  shield: { eyes: "open", mouth: "smile", arms: "hold" },
  shop: { eyes: "wink", mouth: "smile", arms: "hold" },
  sleep: { eyes: "closed", mouth: "o", arms: "down" },
  travel: { eyes: "up", mouth: "grin", arms: "hold" },
  voice: { eyes: "open", mouth: "o", arms: "hold" },
  wave: { eyes: "happy", mouth: "grin", arms: "wave", cheeks: true },
};

export function poseLook(pose: MascotPoseName): PoseLook {
  return { ...LOOKS[pose], prop: PROPS[pose] };
}

export function PoseFace({ look, worried, glad }: { look: PoseLook; worried: boolean; glad: boolean }) {
  // A calm error face (brows and a drop) or a glad one replaces the pose's own where the state asks.
  const eyes = glad && look.eyes === "open" ? "happy" : look.eyes;
  return (
    <g data-part="face">
      {worried && (
        <>
          <path d="M38 48 q6 -5 12 -6" className={S.line} />
          <path d="M82 48 q-6 -5 -12 -6" className={S.line} />
          <path d="M108 28 q6 9 0 13 q-6 -4 0 -13z" className={S.drop} />
        </>
      )}
      <g data-part="look">
        <EyesPart eyes={eyes} />
      </g>
      {worried ? <path d="M51 79 q4.5 -5 9 0 q4.5 5 9 0" className={S.line} /> : <MouthPart mouth={glad ? "grin" : look.mouth} />}
      {(look.cheeks || glad) && !worried && (
        <>
          <circle cx="36" cy="70" r="5" className={S.cheek} />
          <circle cx="84" cy="70" r="5" className={S.cheek} />
        </>
      )}
    </g>
  );
}

export { ArmsPart };
