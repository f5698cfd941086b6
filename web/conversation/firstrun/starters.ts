// Starter suggestions of an empty chat: the built-in ones (texts in the catalogue under
// app.chat.empty.starters), which a new user sees before the service's own arrive, and how a
// starter from anywhere is read.

import { isPlainObject } from "../../core/guards";
import type { Interest } from "./logic";

export type StarterAction = "send" | "prefill" | "attach" | "grade-files" | "grade-lms";
const ACTIONS: readonly StarterAction[] = ["send", "prefill", "attach", "grade-files", "grade-lms"];

export interface Starter {
  key: string;
  label: string;
  text: string;
  icon: string;
  /** Catalogue key prefix holding `label` and `text`. */
  i18n?: string;
  action: StarterAction;
  /** A connection needed first. */
  connect?: { id: string; name: string };
}

interface BuiltIn {
  key: string;
  icon: string;
  interests: readonly Interest[];
  action?: StarterAction;
  connect?: { id: string; name: string };
}

export const BUILT_IN_STARTERS: readonly BuiltIn[] = [
  { key: "research", icon: "search", interests: ["research", "school"] },
  { key: "trip", icon: "plane", interests: ["travel", "home"] },
  { key: "write", icon: "compose", interests: ["writing", "work"], action: "prefill" },
  { key: "sheet", icon: "chart", interests: ["files", "work"] },
  { key: "summarize", icon: "file", interests: ["files", "research", "school"], action: "attach" },
  { key: "explain", icon: "brain", interests: ["school", "research"], action: "prefill" },
  { key: "meals", icon: "home", interests: ["home"] },
  { key: "script", icon: "code", interests: ["coding"] },
  { key: "news", icon: "globe", interests: ["research", "work"] },
  { key: "email", icon: "inbox", interests: ["email"], connect: { id: "google", name: "Google" } },
  { key: "calendar", icon: "calendar", interests: ["email", "work"], connect: { id: "google", name: "Google" } },
  { key: "slack", icon: "chat", interests: ["work"], connect: { id: "slack", name: "Slack" } },
  { key: "prs", icon: "github", interests: ["coding"], connect: { id: "github", name: "GitHub" } },
  { key: "flight", icon: "plane", interests: ["travel"] },
];

export const STARTER_I18N = "app.chat.empty.starters";

/** A starter the service sent (or a cached one), or null when it is unusable. */
export function readStarter(v: unknown, translate: (key: string, fallback: string) => string): Starter | null {
  if (!isPlainObject(v) || typeof v.key !== "string" || !v.key) return null;
  const builtIn = BUILT_IN_STARTERS.find((b) => b.key === v.key);
  const i18n = typeof v.i18n === "string" && v.i18n ? v.i18n : builtIn ? `${STARTER_I18N}.${builtIn.key}` : undefined;
  const label = i18n ? translate(`${i18n}.label`, typeof v.label === "string" ? v.label : "") : typeof v.label === "string" ? v.label : "";
  const text = i18n ? translate(`${i18n}.text`, typeof v.text === "string" ? v.text : "") : typeof v.text === "string" ? v.text : "";
  if (!label || !text) return null;
  const connect = isPlainObject(v.connect) && typeof v.connect.id === "string" && typeof v.connect.name === "string" ? { id: v.connect.id, name: v.connect.name } : undefined;
  const action = ACTIONS.includes(v.action as StarterAction) ? (v.action as StarterAction) : (builtIn?.action ?? "send");
  const starter: Starter = { key: v.key, label, text, icon: typeof v.icon === "string" && v.icon ? v.icon : (builtIn?.icon ?? "sparkle"), action };
  if (i18n) starter.i18n = i18n;
  if (connect) starter.connect = connect;
  return starter;
}

/** A small pseudo-random sequence from a seed, so a day's choice stays the same all day. */
function seeded(seed: number): () => number {
  let x = (seed ^ 0x9e3779b9) >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 0x1_0000_0000;
  };
}

/** Days since the epoch, the seed of the local choice. */
export const daySeed = (now: number) => Math.floor(now / 86_400_000);

/** The local choice: built-in starters that fit the interests (all when none fit), shuffled by the day's seed. */
export function localStarters(interests: readonly string[], seed: number, count = 6): Omit<Starter, "label" | "text">[] {
  const random = seeded(seed);
  const shuffle = <T>(list: T[]): T[] => {
    for (let i = list.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [list[i], list[j]] = [list[j]!, list[i]!];
    }
    return list;
  };
  const fits = BUILT_IN_STARTERS.filter((b) => b.interests.some((i) => interests.includes(i)));
  // The ones that fit come first; the others fill the grid.
  const pool = [...shuffle([...fits]), ...shuffle(BUILT_IN_STARTERS.filter((b) => !fits.includes(b)))];
  return pool.slice(0, count).map((b) => ({ key: b.key, icon: b.icon, action: b.action ?? "send", i18n: `${STARTER_I18N}.${b.key}`, ...(b.connect ? { connect: b.connect } : {}) }));
}
