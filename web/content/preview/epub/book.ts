// An EPUB book's structure: the package file named by the container, its manifest, the reading
// order (items marked non-linear left out), title, author, table of contents (the nav document,
// else the NCX) and cover.

import { BookArchive, UnsupportedBook } from "./unzip";

export interface ManifestItem {
  id: string;
  /** The entry's path inside the archive. */
  path: string;
  type: string;
  properties: string[];
}

export interface TocEntry {
  title: string;
  /** The chapter's path, and the place inside it. */
  path: string;
  fragment: string;
  depth: number;
}

export interface Book {
  title: string;
  author: string;
  chapters: ManifestItem[];
  toc: TocEntry[];
  cover: string | null;
  archive: BookArchive;
}

/** What makes a book unreadable in a way worth naming. */
export class BookError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BookError";
  }
}

/** The folder part of an archive path ("OEBPS/" of "OEBPS/content.opf"). */
const folderOf = (path: string) => path.slice(0, path.lastIndexOf("/") + 1);

/** An href of a file at `base` resolved to an archive path and its fragment; null for outside links. */
export function resolveHref(base: string, href: string): { path: string; fragment: string } | null {
  if (/^[a-z][a-z0-9+.-]*:/i.test(href) || href.startsWith("//")) return null;
  const hash = href.indexOf("#");
  const fragment = hash >= 0 ? href.slice(hash + 1) : "";
  let rel = hash >= 0 ? href.slice(0, hash) : href;
  rel = rel.split("?")[0]!;
  try {
    rel = decodeURIComponent(rel);
  } catch {
    // Left as written.
  }
  if (rel === "") return { path: base, fragment };
  const parts = (rel.startsWith("/") ? rel.slice(1) : folderOf(base) + rel).split("/");
  const out: string[] = [];
  for (const p of parts) {
    if (p === "..") out.pop();
    else if (p !== "." && p !== "") out.push(p);
  }
  return { path: out.join("/"), fragment };
}

export function parseXml(text: string): Document {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) return new DOMParser().parseFromString(text, "text/html");
  return doc;
}

const byLocalName = (root: Document | Element, name: string) => [...root.getElementsByTagName("*")].filter((e) => e.localName === name);
const textOf = (el: Element | undefined) => (el?.textContent ?? "").replace(/\s+/g, " ").trim();

export async function openBook(archive: BookArchive): Promise<Book> {
  const container = await archive.text("META-INF/container.xml");
  const rootPath = container ? byLocalName(parseXml(container), "rootfile")[0]?.getAttribute("full-path") : null;
  const opfText = rootPath ? await archive.text(rootPath) : null;
  if (!rootPath || opfText === null) throw new BookError("this EPUB has no package file");
  const opf = parseXml(opfText);
  const manifest = new Map<string, ManifestItem>();
  for (const item of byLocalName(opf, "item")) {
    const id = item.getAttribute("id");
    const href = item.getAttribute("href");
    const where = href ? resolveHref(rootPath, href) : null;
    if (!id || !where) continue;
    manifest.set(id, { id, path: where.path, type: item.getAttribute("media-type") ?? "", properties: (item.getAttribute("properties") ?? "").split(/\s+/).filter(Boolean) });
  }
  const spine = byLocalName(opf, "spine")[0];
  const chapters = byLocalName(opf, "itemref")
    .filter((ref) => ref.getAttribute("linear") !== "no")
    .map((ref) => manifest.get(ref.getAttribute("idref") ?? ""))
    .filter((item): item is ManifestItem => item !== undefined && archive.has(item.path));
  if (chapters.length === 0) throw new BookError("this EPUB has no chapters");

  let toc: TocEntry[] = [];
  const nav = [...manifest.values()].find((m) => m.properties.includes("nav"));
  if (nav) {
    const text = await archive.text(nav.path);
    if (text) toc = navEntries(parseXml(text), nav.path);
  }
  const ncxId = spine?.getAttribute("toc");
  const ncx = ncxId ? manifest.get(ncxId) : [...manifest.values()].find((m) => m.type === "application/x-dtbncx+xml");
  if (toc.length === 0 && ncx) {
    const text = await archive.text(ncx.path);
    if (text) toc = ncxEntries(parseXml(text), ncx.path);
  }

  const coverId = byLocalName(opf, "meta").find((m) => m.getAttribute("name") === "cover")?.getAttribute("content");
  const cover = [...manifest.values()].find((m) => m.properties.includes("cover-image"))?.path ?? (coverId ? (manifest.get(coverId)?.path ?? null) : null);
  return { title: textOf(byLocalName(opf, "title")[0]), author: textOf(byLocalName(opf, "creator")[0]), chapters, toc, cover, archive };
}

function navEntries(doc: Document, base: string): TocEntry[] {
  const navs = byLocalName(doc, "nav");
  const toc = navs.find((n) => (n.getAttribute("epub:type") ?? n.getAttributeNS("http://www.idpf.org/2007/ops", "type") ?? "").split(/\s+/).includes("toc")) ?? navs[0];
  if (!toc) return [];
  const out: TocEntry[] = [];
  for (const a of byLocalName(toc, "a")) {
    const where = resolveHref(base, a.getAttribute("href") ?? "");
    if (!where) continue;
    let depth = 0;
    for (let p = a.parentElement; p && p !== toc; p = p.parentElement) if (p.localName === "ol") depth++;
    out.push({ title: textOf(a), ...where, depth: Math.max(0, depth - 1) });
  }
  return out;
}

function ncxEntries(doc: Document, base: string): TocEntry[] {
  const out: TocEntry[] = [];
  const walk = (el: Element, depth: number) => {
    for (const point of [...el.children].filter((c) => c.localName === "navPoint")) {
      const label = byLocalName(point, "text")[0];
      const src = byLocalName(point, "content")[0]?.getAttribute("src");
      const where = src ? resolveHref(base, src) : null;
      if (where) out.push({ title: textOf(label), ...where, depth });
      walk(point, depth + 1);
    }
  };
  const map = byLocalName(doc, "navMap")[0];
  if (map) walk(map, 0);
  return out;
}

export { UnsupportedBook };
