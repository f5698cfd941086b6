// Where the agent's pointers sit on a picture and what they say: at the spot the agent acts on
// while an action runs (with a mark for the kind of click), else resting in the bottom right.

import type { ScreenFrame } from "../../core/schemas/liveViews";
import type { ScreenDevice } from "./steer";

export type PointerMark = "click" | "double" | "right" | "hover" | "drag" | null;

export interface PointerPlan {
  x: number;
  y: number;
  label: string;
  mark: PointerMark;
}

const ACT_AFTER_MS = 600;
const GONE_AFTER_MS = 3_000;
const STILL_WORKING_MS = 4_000;
const REST_PX = 42;
const REST_STEP_PX = 34;

const time = (v: unknown): number | null => (typeof v === "number" ? v : typeof v === "string" && !Number.isNaN(Date.parse(v)) ? Date.parse(v) : null);

/** The kind of pointer action, from the tool's name and the action's title. */
export function pointerMark(tool: string, title: string): Exclude<PointerMark, null> {
  const s = `${tool} ${title}`.toLowerCase();
  if (/double[-_ ]?click/.test(s)) return "double";
  if (/right[-_ ]?click/.test(s)) return "right";
  if (/drag/.test(s)) return "drag";
  if (/hover|move/.test(s)) return "hover";
  return "click";
}

/**
 * The pointers to draw over a frame (fractions of the picture); none when the picture already
 * shows one or the activity ended more than 3 s ago. `stillWorking` is the label for a long action.
 */
export function pointerPlans(frame: ScreenFrame, activity: ScreenDevice["activity"], now: number, stillWorking: string): PointerPlan[] {
  if (frame.cursorInFrame) return [];
  const ended = activity && activity.state !== "running" ? time(activity.endedAt) : null;
  if (ended !== null && now - ended > GONE_AFTER_MS) return [];
  const title = activity?.title ?? "";
  const started = time(activity?.startedAt);
  const long = activity?.state === "running" && started !== null && now - started > STILL_WORKING_MS && !title.startsWith("Waiting");
  const label = long ? stillWorking : title;
  const acting = activity !== null && (activity.state === "running" || (ended !== null && now - ended <= ACT_AFTER_MS));
  const rest = (i: number) => ({ x: (frame.w - REST_PX) / frame.w, y: (frame.h - REST_PX - REST_STEP_PX * i) / frame.h });
  const clamp = (v: number) => Math.max(0, Math.min(1, v));

  if (frame.agents?.length) {
    return frame.agents.map((a, i) => {
      const at = a.busy ? { x: clamp(a.x / frame.w), y: clamp(a.y / frame.h) } : rest(i);
      const doing = a.verb ?? label;
      return { ...at, label: doing ? `${a.label} · ${doing}` : a.label, mark: a.busy && a.verb ? pointerMark(a.verb, "") : null };
    });
  }
  if (acting && frame.agentCursor) {
    return [{ x: clamp(frame.agentCursor.x / frame.w), y: clamp(frame.agentCursor.y / frame.h), label, mark: pointerMark(activity.tool, title) }];
  }
  if (!activity && !frame.agentCursor) return [];
  return [{ ...rest(0), label, mark: null }];
}
