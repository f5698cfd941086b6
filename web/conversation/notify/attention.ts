// In-page attention: while the user looks elsewhere, chats that finished or need them make the tab
// title alternate and put a red dot on the tab icon, until the page is looked at again.

import LIB from "../../locales/en/app/lib.json";
import { clientText } from "../../core/client";

export type AttentionKind = "input" | "done";

export const ATTENTION_INTERVAL_MS = 1_200;
export const ATTENTION_ICON = "/icon.svg";
const ICON_PX = 64;
export const DOT_COLOUR = "#e5484d";

export interface AttentionMarks {
  mark(sessionId: string, kind: AttentionKind): void;
  unmark(sessionId: string): void;
  kindOf(sessionId: string): AttentionKind | undefined;
  clear(): void;
  readonly size: number;
  /** "input" when any chat needs the user, else "done" (or null when nothing is marked). */
  strongest(): AttentionKind | null;
  subscribe(fn: () => void): () => void;
}

export function createAttentionMarks(): AttentionMarks {
  const marks = new Map<string, AttentionKind>();
  const listeners = new Set<() => void>();
  const changed = () => [...listeners].forEach((fn) => fn());
  return {
    mark(id, kind) {
      if (marks.get(id) === kind) return;
      marks.set(id, kind);
      changed();
    },
    unmark(id) {
      if (marks.delete(id)) changed();
    },
    kindOf: (id) => marks.get(id),
    clear() {
      if (marks.size === 0) return;
      marks.clear();
      changed();
    },
    get size() {
      return marks.size;
    },
    strongest() {
      if (marks.size === 0) return null;
      return [...marks.values()].includes("input") ? "input" : "done";
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
  };
}

/** The marks of this page, shared by the chat notifier and the title and icon. */
export const pageAttention: AttentionMarks = createAttentionMarks();

/** Whether the user is looking at this page: visible and focused. */
export function pageActive(doc: Document = document): boolean {
  return doc.visibilityState === "visible" && doc.hasFocus();
}

export function attentionTitle(kind: AttentionKind, count: number): string {
  const text =
    kind === "input" ? clientText("attention.needsYou", LIB.attention.needsYou) : clientText("attention.done", LIB.attention.done);
  return count > 0 ? `(${count}) ${text}` : text;
}

/** Draws the app icon with the red dot in its top right corner; answers a PNG data address. */
export async function badgedIcon(src: string = ATTENTION_ICON, doc: Document = document): Promise<string | null> {
  const canvas = doc.createElement("canvas");
  canvas.width = ICON_PX;
  canvas.height = ICON_PX;
  const g = canvas.getContext("2d");
  if (!g) return null;
  const img = new Image(192, 192);
  img.src = src;
  try {
    await img.decode();
    g.drawImage(img, 0, 0, ICON_PX, ICON_PX);
  } catch {
    // The dot alone still says something happened.
  }
  const r = ICON_PX * 0.22;
  const ring = ICON_PX * 0.06;
  const cx = ICON_PX - r - ring;
  const cy = r + ring;
  g.beginPath();
  g.arc(cx, cy, r + ring, 0, Math.PI * 2);
  g.fillStyle = "#ffffff";
  g.fill();
  g.beginPath();
  g.arc(cx, cy, r, 0, Math.PI * 2);
  g.fillStyle = DOT_COLOUR;
  g.fill();
  return canvas.toDataURL("image/png");
}

export interface AttentionOptions {
  marks?: AttentionMarks;
  doc?: Document;
  /** Makes the badged icon; tests give their own. */
  icon?: () => Promise<string | null>;
}

/** Runs the title and icon while marks exist and the page is not looked at; answers an uninstall. */
export function installAttention({ marks = pageAttention, doc = document, icon = () => badgedIcon(ATTENTION_ICON, doc) }: AttentionOptions = {}): () => void {
  const win = doc.defaultView ?? window;
  let timer: ReturnType<typeof setInterval> | null = null;
  let baseTitle = "";
  let shown = "";
  let alternate = false;
  let links: { el: HTMLLinkElement; href: string; type: string }[] = [];
  let added: HTMLLinkElement | null = null;
  let iconWanted = false;

  const tick = () => {
    const kind = marks.strongest();
    if (!kind) return;
    // The page may have renamed itself meanwhile: that becomes the title to come back to.
    if (doc.title !== shown) baseTitle = doc.title;
    alternate = !alternate;
    shown = alternate ? attentionTitle(kind, marks.size) : baseTitle;
    doc.title = shown;
  };

  const showIcon = async () => {
    iconWanted = true;
    const href = await icon().catch(() => null);
    if (!href || !iconWanted || links.length || added) return;
    const current = [...doc.querySelectorAll<HTMLLinkElement>('link[rel~="icon"]')];
    if (current.length === 0) {
      added = doc.createElement("link");
      added.rel = "icon";
      doc.head.appendChild(added);
    }
    links = current.map((el) => ({ el, href: el.getAttribute("href") ?? "", type: el.type }));
    for (const el of added ? [added] : current) {
      el.type = "image/png";
      el.href = href;
    }
  };

  const restore = () => {
    if (timer !== null) {
      clearInterval(timer);
      timer = null;
      if (doc.title === shown && shown !== baseTitle) doc.title = baseTitle;
    }
    alternate = false;
    shown = "";
    iconWanted = false;
    for (const { el, href, type } of links) {
      el.setAttribute("href", href);
      el.type = type;
    }
    links = [];
    added?.remove();
    added = null;
  };

  const update = () => {
    if (marks.size === 0) return restore();
    // A new count or kind shows at once when the alert is up.
    const kind = marks.strongest();
    if (timer !== null && alternate && kind && doc.title === shown) {
      shown = attentionTitle(kind, marks.size);
      doc.title = shown;
    }
    if (timer === null) {
      baseTitle = doc.title;
      shown = baseTitle;
      tick();
      timer = setInterval(tick, ATTENTION_INTERVAL_MS);
      void showIcon();
    }
  };

  // Looking at the page again clears every mark.
  const looked = () => {
    if (doc.visibilityState === "visible") marks.clear();
  };

  const unsubscribe = marks.subscribe(update);
  win.addEventListener("focus", looked);
  doc.addEventListener("visibilitychange", looked);
  update();
  return () => {
    unsubscribe();
    win.removeEventListener("focus", looked);
    doc.removeEventListener("visibilitychange", looked);
    restore();
  };
}
