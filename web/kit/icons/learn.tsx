// The learning pages' glyphs, drawn by name; an unknown name draws nothing.
import { iconSet, iconStrokeWidth } from "./glyph";
import * as s from "./shapes";

export const LEARN_GLYPHS = {
  notes: s.notes, cards: s.cards, quiz: s.quiz, test: s.test, plan: s.plan, tutor: s.tutor, grade: s.grade, camera: s.camera,
  flame: s.flame, calendar: s.calendar, book: s.book, sparkle: s.sparkle, back: s.back, next: s.next, shuffle: s.shuffle,
  flag: s.flag, timer: s.timer, lock: s.lock, upload: s.upload, link: s.link, type: s.type, youtube: s.youtube, check: s.check,
  x: s.x, plus: s.plus, eye: s.eye, retry: s.retry, printer: s.printer, download: s.download, more: s.more, trash: s.trash,
  edit: s.edit, grip: s.grip, up: s.up, down: s.down, target: s.target, trophy: s.trophy, clock: s.clock, info: s.info,
  quote: s.quote, expand: s.expand, collapse: s.collapse, copy: s.copy, minus: s.minus, phone: s.phone, wand: s.wand,
  school: s.school, users: s.users, chart: s.chart, grid: s.grid, keyboard: s.keyboard, inbox: s.inbox, pin: s.pin, doc: s.doc,
  sliders: s.sliders,
};

export type LearnGlyphName = keyof typeof LEARN_GLYPHS;

export const ToolGlyph = iconSet<LearnGlyphName>(LEARN_GLYPHS, null, iconStrokeWidth);
