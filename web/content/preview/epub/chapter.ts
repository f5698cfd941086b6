// One chapter made safe to show in a frame without scripts: active elements go (scripts,
// frames, objects, embeds, forms, base and refresh meta elements, handlers, through DOMPurify
// too), small style sheets are inlined without imports or outside addresses, the book's pictures
// are inlined as data addresses up to a budget per chapter and outside ones blanked; links keep
// their targets for the reader to follow.

import DOMPurify from "dompurify";
import { parseXml, resolveHref } from "./book";
import type { BookArchive } from "./unzip";

export const STYLE_MAX = 524_288;
export const CHAPTER_IMAGES_MAX = 25_165_824;
const IMAGE_TYPES: Record<string, string> = { jpg: "image/jpeg", jpeg: "image/jpeg", png: "image/png", gif: "image/gif", webp: "image/webp", svg: "image/svg+xml" };
const REMOVED = "script, iframe, frame, frameset, object, embed, form, base, meta[http-equiv], applet, noscript";

/** Removes @import rules and url() references from a style sheet. */
export const cleanCss = (css: string) => css.replace(/@import[^;]*;?/gi, "").replace(/url\s*\((?:[^()]|\([^)]*\))*\)/gi, "none");

function dataUrl(bytes: Uint8Array, type: string): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${type};base64,${btoa(text)}`;
}

export interface ReaderLook {
  /** Font size in per cent (80..200). */
  size: number;
  dark: boolean;
}

export const readerStyle = ({ size, dark }: ReaderLook) => `
html { background: ${dark ? "#17181b" : "#fbfaf7"}; color: ${dark ? "#e6e4df" : "#1d1c1a"}; color-scheme: ${dark ? "dark" : "light"}; }
body { max-width: 40em; margin: 0 auto; padding: 2em 1.25em 4em; font-family: Georgia, "Iowan Old Style", "Noto Serif", serif; font-size: ${size}%; line-height: 1.6; overflow-wrap: break-word; }
img, svg, video { max-width: 100%; height: auto; }
a { color: ${dark ? "#8ab4ff" : "#1f5fbf"}; }
pre { white-space: pre-wrap; }`;

/** The chapter at `path` as a whole document for a sandboxed frame's srcdoc. */
export async function chapterDocument(archive: BookArchive, path: string, look: ReaderLook): Promise<string> {
  const text = (await archive.text(path)) ?? "";
  const source = parseXml(text);
  const styles: string[] = [];
  for (const link of [...source.querySelectorAll("link")]) {
    const rel = (link.getAttribute("rel") ?? "").toLowerCase();
    const where = rel.includes("stylesheet") ? resolveHref(path, link.getAttribute("href") ?? "") : null;
    const entry = where ? archive.entry(where.path) : undefined;
    if (where && entry && entry.size < STYLE_MAX) {
      const css = await archive.text(where.path);
      if (css !== null && css.length < STYLE_MAX) styles.push(cleanCss(css));
    }
  }
  for (const style of [...source.querySelectorAll("style")]) styles.push(cleanCss(style.textContent ?? ""));

  const body = source.querySelector("body") ?? source.documentElement;
  body.querySelectorAll(REMOVED).forEach((el) => el.remove());
  // Pictures of the book become data addresses while the chapter's budget lasts.
  let spent = 0;
  const images = [...body.querySelectorAll("img, image")];
  for (const img of images) {
    const attr = img.localName === "img" ? "src" : img.hasAttribute("href") ? "href" : "xlink:href";
    const src = img.getAttribute(attr) ?? img.getAttributeNS("http://www.w3.org/1999/xlink", "href") ?? "";
    const where = resolveHref(path, src);
    const type = where ? IMAGE_TYPES[(/\.([a-z0-9]+)$/i.exec(where.path)?.[1] ?? "").toLowerCase()] : undefined;
    const entry = where && type ? archive.entry(where.path) : undefined;
    let url = "";
    if (where && type && entry && spent + entry.size <= CHAPTER_IMAGES_MAX) {
      const bytes = await archive.read(where.path);
      if (bytes && spent + bytes.length <= CHAPTER_IMAGES_MAX) {
        spent += bytes.length;
        url = dataUrl(bytes, type);
      }
    }
    img.removeAttribute("srcset");
    if (img.localName === "img") img.setAttribute("src", url);
    else {
      img.removeAttribute("href");
      img.removeAttributeNS("http://www.w3.org/1999/xlink", "href");
      img.setAttribute("href", url);
    }
  }
  // Links: chapters of the book are marked for the reader; others stay web links.
  for (const a of [...body.querySelectorAll("a[href]")]) {
    const href = a.getAttribute("href") ?? "";
    const where = resolveHref(path, href);
    if (where) {
      a.setAttribute("data-book-path", where.path);
      a.setAttribute("data-book-fragment", where.fragment);
      a.setAttribute("href", `#${where.fragment}`);
    }
  }
  const markup = new XMLSerializer().serializeToString(body);
  const clean = DOMPurify.sanitize(markup, {
    WHOLE_DOCUMENT: false,
    FORBID_TAGS: ["style", "link", "script", "iframe", "frame", "object", "embed", "form", "base", "meta"],
    ADD_ATTR: ["data-book-path", "data-book-fragment"],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|data:image\/(?:png|jpeg|gif|webp|svg\+xml);base64,)/i,
  });
  const policy = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";
  return `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${policy}"><style>${styles.join("\n")}</style><style>${readerStyle(look)}</style></head><body>${clean}</body></html>`;
}
