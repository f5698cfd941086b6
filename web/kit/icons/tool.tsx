// The icons of the agent's tool calls, drawn by name; an unknown name draws the wrench.
import { iconSet, iconStrokeWidth } from "./glyph";
import * as s from "./shapes";

export const TOOL_ICONS = {
  globe: s.globe, cursor: s.cursor, keyboard: s.keyboard, scroll: s.scroll, camera: s.camera, terminal: s.terminal, code: s.code,
  file: s.file, "file-edit": s.fileEdit, search: s.search, brain: s.brain, send: s.send, mail: s.mail, calendar: s.calendar,
  card: s.card, image: s.image, laptop: s.laptop, list: s.list, sparkle: s.sparkle, key: s.key, clock: s.clock, home: s.home,
  music: s.music, github: s.github, tabs: s.tabs, download: s.download, wrench: s.wrench, chat: s.chat, eye: s.eye, undo: s.undo,
  link: s.link,
};

export type ToolIconName = keyof typeof TOOL_ICONS;

export const ToolIcon = iconSet<ToolIconName>(TOOL_ICONS, "wrench", iconStrokeWidth);
