// The frame's icons, drawn by name; an unknown name draws nothing.
import { iconSet } from "./glyph";
import * as s from "./shapes";

export const FRAME_ICONS = {
  chevron: s.chevronRight, "chevron-down": s.chevronDown, check: s.check, x: s.x, copy: s.copy, pin: s.pin, retry: s.retry,
  external: s.external, arrow: s.arrow, lock: s.lock, shield: s.shield, search: s.search, compose: s.compose, sidebar: s.sidebar,
  window: s.window, more: s.more, edit: s.edit, branch: s.branch, trash: s.trash, alert: s.alert, bell: s.bell, plane: s.plane,
  inbox: s.inbox, cloud: s.cloud, compact: s.compact, laptop: s.laptop, phone: s.phone, globe: s.globe,
};

export type FrameIconName = keyof typeof FRAME_ICONS;

export const Icon = iconSet<FrameIconName>(FRAME_ICONS, null, () => 1.6);
