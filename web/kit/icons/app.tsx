// The application's icons, drawn by name; an unknown name draws the plug.
import { iconSet, iconStrokeWidth } from "./glyph";
import * as s from "./shapes";

export const APP_ICONS = {
  chat: s.chat, plug: s.plug, devices: s.devices, settings: s.settings, grip: s.grip, plus: s.plus, send: s.send, stop: s.stop,
  menu: s.menu, trash: s.trash, edit: s.edit, more: s.more, check: s.check, x: s.x, key: s.key, card: s.card, logout: s.logout,
  cloud: s.cloud, laptop: s.laptop, phone: s.phone, globe: s.globe, terminal: s.terminal, copy: s.copy, external: s.external,
  sidebar: s.sidebar, shield: s.shield, plane: s.plane, inbox: s.inbox, calendar: s.calendar, code: s.code, clock: s.clock,
  bank: s.bank, receipt: s.receipt, search: s.search, sun: s.sun, moon: s.moon, monitor: s.monitor,
  "chevron-right": s.chevronRight, "chevron-down": s.chevronDown, "chevron-left": s.chevronLeft, user: s.user, people: s.people,
  bell: s.bell, lock: s.lock, memory: s.memory, sparkle: s.sparkle, alert: s.alert, info: s.info, refresh: s.refresh, eye: s.eye,
  "check-circle": s.checkCircle, "x-circle": s.xCircle, android: s.android, desktop: s.desktop, database: s.database,
  sliders: s.sliders, apps: s.apps, bolt: s.bolt, home: s.home, food: s.food, car: s.car, agent: s.agent, chrome: s.chrome,
  safari: s.safari, browser: s.browser, store: s.store, up: s.up, down: s.down, paperclip: s.paperclip, download: s.download,
  upload: s.upload, folder: s.folder, file: s.file, "file-text": s.fileText, image: s.image, music: s.music, film: s.film,
  archive: s.archive, cube: s.cube, table: s.table, slides: s.slides, font: s.font, retry: s.retry, learn: s.learn,
  camera: s.camera, printer: s.printer, mic: s.mic, book: s.book, link: s.link, hash: s.hash, play: s.play, mail: s.mail,
  branch: s.branch,
};

export type AppIconName = keyof typeof APP_ICONS;

export const AppIcon = iconSet<AppIconName>(APP_ICONS, "plug", (className = "size-5", size) => iconStrokeWidth(className, size));
