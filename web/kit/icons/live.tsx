// The live view's and side panel's glyphs, drawn by name; an unknown name draws the wrench.
import { iconSet, iconStrokeWidth } from "./glyph";
import * as s from "./shapes";
import { TOOL_ICONS } from "./tool";

export const LIVE_GLYPHS = {
  ...TOOL_ICONS,
  "panel-right": s.panelRight, activity: s.activity, notes: s.notes, folder: s.folder, web: s.browser, plus: s.plus, x: s.x,
  pin: s.pin, back: s.back, forward: s.forward, reload: s.refresh, lock: s.lock, play: s.play, pause: s.pause,
  "step-back": s.stepBack, "step-fwd": s.stepFwd, replay: s.replay, chevron: s.chevronRight, "chevron-down": s.chevronDown,
  external: s.external, copy: s.copy, check: s.check, grid: s.grid, arrow: s.arrow, follow: s.follow, more: s.more,
  upload: s.upload, alert: s.alert,
};

export type LiveGlyphName = keyof typeof LIVE_GLYPHS;

export const LiveGlyph = iconSet<LiveGlyphName>(LIVE_GLYPHS, "wrench", iconStrokeWidth);
