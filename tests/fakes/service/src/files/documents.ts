// Documents the preview's readers are tested with: long PDFs of many pages (with room per page,
// so a reader that reads in ranges shows its first page long before the last byte), PDFs locked
// with a password (the standard 40-bit RC4 protection) and EPUB books with deflated entries.

import { createHash } from "node:crypto";
import { deflateRawSync } from "node:zlib";

export interface PdfLine {
  text: string;
  size?: number;
  /** From the left edge and the top, in points. */
  x?: number;
  y?: number;
}

export interface PdfOptions {
  /** Each page's lines (a text alone is one line in 24 pt). */
  pages: (string | PdfLine[])[];
  /** Bytes of comment added to each page's content, so the file grows with its pages. */
  filler?: number;
  /** Locks the file: it opens only with this password. */
  password?: string;
  /** An outline entry per page whose first line is given here (title → page, 1-based). */
  outline?: { title: string; page: number }[];
}

/** Most kids a node of the page tree has. */
const FAN = 8;

// Latin-1 letters are written as octal escapes of the font's Windows encoding; others as "?".
const escape = (text: string) =>
  text.replace(/[\\()]/g, (c) => `\\${c}`).replace(/[^\x20-\x7e]/g, (c) => (c.charCodeAt(0) >= 0xa0 && c.charCodeAt(0) <= 0xff ? `\\${c.charCodeAt(0).toString(8)}` : "?"));

function content(lines: PdfLine[], filler: number): string {
  let y = 740;
  const ops = lines.map((l) => {
    const size = l.size ?? 24;
    const top = l.y !== undefined ? 792 - l.y : (y -= size * 1.4) + size * 1.4;
    return `BT /F1 ${size} Tf ${l.x ?? 72} ${top.toFixed(1)} Td (${escape(l.text)}) Tj ET`;
  });
  const pad = filler > 0 ? `\n% ${"quarn filler text ".repeat(Math.ceil(filler / 18)).slice(0, filler)}` : "";
  return ops.join("\n") + pad;
}

// The standard protection's padding string.
const PAD = Buffer.from("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a", "hex");
const md5 = (...parts: Buffer[]) => createHash("md5").update(Buffer.concat(parts)).digest();
const padded = (password: string) => Buffer.concat([Buffer.from(password, "latin1"), PAD]).subarray(0, 32);

function rc4(key: Buffer, data: Buffer): Buffer {
  const s = Array.from({ length: 256 }, (_, i) => i);
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + s[i]! + key[i % key.length]!) & 255;
    [s[i], s[j]] = [s[j]!, s[i]!];
  }
  const out = Buffer.alloc(data.length);
  for (let n = 0, i = 0, j = 0; n < data.length; n++) {
    i = (i + 1) & 255;
    j = (j + s[i]!) & 255;
    [s[i], s[j]] = [s[j]!, s[i]!];
    out[n] = data[n]! ^ s[(s[i]! + s[j]!) & 255]!;
  }
  return out;
}

/** A PDF of the given pages (US Letter, Helvetica). */
export function makeDocPdf(options: PdfOptions): Buffer {
  const objects: (string | { dict: string; stream: Buffer })[] = [];
  const add = (body: string | { dict: string; stream: Buffer }) => objects.push(body) + 2;
  // A balanced page tree of at most FAN kids a node, its nodes written first, as producers do:
  // a reader then finds any page by reading a few nodes instead of every page.
  const count = options.pages.length;
  const levels: { from: number; to: number }[][] = [[{ from: 0, to: count }]];
  while (levels[levels.length - 1]!.some((n) => n.to - n.from > FAN)) {
    const next: { from: number; to: number }[] = [];
    for (const n of levels[levels.length - 1]!) {
      const size = n.to - n.from;
      const step = Math.ceil(size / Math.min(FAN, Math.ceil(size / FAN)));
      for (let at = n.from; at < n.to; at += step) next.push({ from: at, to: Math.min(n.to, at + step) });
    }
    levels.push(next);
  }
  // Node objects: the root is object 2; the others follow it in level order.
  const nodeNumbers = levels.map((level, depth) => level.map(() => (depth === 0 ? 2 : add(""))));
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const leaves = levels[levels.length - 1]!;
  const kids: number[] = [];
  options.pages.forEach((page, i) => {
    const lines = typeof page === "string" ? [{ text: page }] : page;
    const stream = Buffer.from(content(lines, options.filler ?? 0), "latin1");
    const c = add({ dict: "", stream });
    const parent = nodeNumbers[levels.length - 1]![leaves.findIndex((n) => i >= n.from && i < n.to)]!;
    kids.push(add(`<< /Type /Page /Parent ${parent} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${c} 0 R >>`));
  });
  const nodeBodies = new Map<number, string>();
  levels.forEach((level, depth) =>
    level.forEach((n, j) => {
      const below =
        depth === levels.length - 1
          ? kids.slice(n.from, n.to)
          : levels[depth + 1]!.map((child, k) => (child.from >= n.from && child.to <= n.to ? nodeNumbers[depth + 1]![k]! : -1)).filter((k) => k > 0);
      const parent = depth === 0 ? "" : ` /Parent ${nodeNumbers[depth - 1]![levels[depth - 1]!.findIndex((p) => n.from >= p.from && n.to <= p.to)]} 0 R`;
      nodeBodies.set(nodeNumbers[depth]![j]!, `<< /Type /Pages${parent} /Kids [${below.map((k) => `${k} 0 R`).join(" ")}] /Count ${n.to - n.from} >>`);
    }),
  );
  for (const [n, body] of nodeBodies) if (n !== 2) objects[n - 3] = body;
  let outlineRef = "";
  if (options.outline?.length) {
    const first = objects.length + 3;
    const items = options.outline;
    const top = first + items.length;
    items.forEach((o, i) => {
      const prev = i > 0 ? ` /Prev ${first + i - 1} 0 R` : "";
      const next = i < items.length - 1 ? ` /Next ${first + i + 1} 0 R` : "";
      add(`<< /Title (${escape(o.title)}) /Parent ${top} 0 R /Dest [${kids[o.page - 1]} 0 R /XYZ null null null]${prev}${next} >>`);
    });
    add(`<< /Type /Outlines /First ${first} 0 R /Last ${top - 1} 0 R /Count ${items.length} >>`);
    outlineRef = ` /Outlines ${top} 0 R`;
  }
  const all = [`<< /Type /Catalog /Pages 2 0 R${outlineRef} >>`, nodeBodies.get(2)!, ...objects];

  const id = createHash("md5").update(JSON.stringify(options.pages).slice(0, 4096)).digest();
  let encrypt = "";
  let objectKey: ((n: number) => Buffer) | null = null;
  if (options.password !== undefined) {
    const user = padded(options.password);
    const owner = rc4(md5(padded(`${options.password}-owner`)).subarray(0, 5), user);
    const p = Buffer.alloc(4);
    p.writeInt32LE(-44);
    const key = md5(user, owner, p, id).subarray(0, 5);
    const u = rc4(key, PAD);
    objectKey = (n) => {
      const extra = Buffer.from([n & 255, (n >> 8) & 255, (n >> 16) & 255, 0, 0]);
      return md5(key, extra).subarray(0, 10);
    };
    encrypt = ` /Encrypt ${all.length + 1} 0 R`;
    all.push(`<< /Filter /Standard /V 1 /R 2 /O <${owner.toString("hex")}> /U <${u.toString("hex")}> /P -44 >>`);
  }

  const parts: Buffer[] = [Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let length = parts[0]!.length;
  const offsets: number[] = [];
  const push = (b: Buffer) => {
    parts.push(b);
    length += b.length;
  };
  all.forEach((body, i) => {
    offsets.push(length);
    const n = i + 1;
    if (typeof body === "string") {
      // Only streams carry text here, so a dictionary needs no encryption of its own strings
      // except an outline title, which the protected fixtures do not have.
      push(Buffer.from(`${n} 0 obj\n${body}\nendobj\n`, "latin1"));
    } else {
      const data = objectKey ? rc4(objectKey(n), body.stream) : body.stream;
      push(Buffer.from(`${n} 0 obj\n<< /Length ${data.length} >>\nstream\n`, "latin1"));
      push(data);
      push(Buffer.from("\nendstream\nendobj\n", "latin1"));
    }
  });
  const xref = length;
  let tail = `xref\n0 ${all.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) tail += `${String(at).padStart(10, "0")} 00000 n \n`;
  tail += `trailer\n<< /Size ${all.length + 1} /Root 1 0 R${encrypt} /ID [<${id.toString("hex")}> <${id.toString("hex")}>] >>\nstartxref\n${xref}\n%%EOF\n`;
  push(Buffer.from(tail, "latin1"));
  return Buffer.concat(parts);
}

/** Pages of numbered paragraphs: "Page n" and a few lines of words. */
export function numberedPages(count: number): PdfLine[][] {
  return Array.from({ length: count }, (_, i) => [
    { text: `Page ${i + 1}`, size: 28 },
    { text: `This is page ${i + 1} of ${count}. The quick brown fox jumps over the lazy dog.`, size: 12 },
    { text: "Pack my box with five dozen liquor jugs, then read on.", size: 12 },
  ]);
}

export interface EpubOptions {
  title?: string;
  chapters?: { title: string; body: string }[];
  /** Adds a chapter whose page carries a script (which must never run). */
  script?: boolean;
  /** Adds a small PNG shown in the first chapter. */
  image?: Buffer;
  /**
   * Makes the first chapter a "deflate bomb": its page followed by this many spaces, packed into a
   * few kilobytes, its records claiming it is no larger than its packed bytes.
   */
  bomb?: number;
}

/** A ZIP of deflated entries (the mimetype first and stored), as EPUB books are packed. */
export function makeDeflatedZip(entries: { name: string; data: Buffer; store?: boolean; declared?: number }[]): Buffer {
  const locals: Buffer[] = [];
  const central: Buffer[] = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name, "utf8");
    const packed = e.store ? e.data : deflateRawSync(e.data, { level: 9 });
    const method = e.store ? 0 : 8;
    const crc = crc32(e.data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(e.declared ?? e.data.length, 22);
    local.writeUInt16LE(name.length, 26);
    const record = Buffer.alloc(46);
    record.writeUInt32LE(0x02014b50, 0);
    record.writeUInt16LE(20, 4);
    record.writeUInt16LE(20, 6);
    record.writeUInt16LE(0x0800, 8);
    record.writeUInt16LE(method, 10);
    record.writeUInt32LE(crc, 16);
    record.writeUInt32LE(packed.length, 20);
    record.writeUInt32LE(e.declared ?? e.data.length, 24);
    record.writeUInt16LE(name.length, 28);
    record.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    central.push(record, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

function crc32(data: Buffer): number {
  let c = ~0;
  for (const b of data) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

const xhtml = (title: string, body: string) =>
  `<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>${title}</title></head><body>${body}</body></html>`;

/** An EPUB 3 book with a nav document and an NCX. */
export function makeEpub(options: EpubOptions = {}): Buffer {
  const title = options.title ?? "A Small Book";
  const chapters = options.chapters ?? [
    { title: "The Beginning", body: `<h1>The Beginning</h1><p>It was a quiet morning.</p>${options.image ? '<p><img src="images/dot.png" alt="A dot"/></p>' : ""}<p><a href="ch2.xhtml#end">Skip to the end</a></p>` },
    { title: "The End", body: `<h1 id="end">The End</h1><p>And that was all.</p><p><a href="ch1.xhtml">Back to the start</a> or <a href="https://example.com/">a web page</a>.</p>` },
  ];
  const files: { name: string; data: Buffer; store?: boolean; declared?: number }[] = [
    { name: "mimetype", data: Buffer.from("application/epub+zip"), store: true },
    { name: "META-INF/container.xml", data: Buffer.from(`<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`) },
  ];
  const manifest: string[] = [];
  const spine: string[] = [];
  const nav: string[] = [];
  chapters.forEach((c, i) => {
    let body = c.body;
    if (options.script && i === 0) body += `<script>window.parent.__epubScriptRan = true; document.body.dataset.ran = "yes";</script><p onclick="window.parent.__epubScriptRan = true">Tap</p>`;
    const page = Buffer.from(xhtml(c.title, body));
    if (options.bomb && i === 0) {
      const data = Buffer.concat([page, Buffer.alloc(options.bomb, 0x20)]);
      files.push({ name: `OEBPS/ch${i + 1}.xhtml`, data, declared: page.length });
    } else files.push({ name: `OEBPS/ch${i + 1}.xhtml`, data: page });
    manifest.push(`<item id="ch${i + 1}" href="ch${i + 1}.xhtml" media-type="application/xhtml+xml"/>`);
    spine.push(`<itemref idref="ch${i + 1}"/>`);
    nav.push(`<li><a href="ch${i + 1}.xhtml">${c.title}</a></li>`);
  });
  if (options.image) {
    files.push({ name: "OEBPS/images/dot.png", data: options.image });
    manifest.push(`<item id="dot" href="images/dot.png" media-type="image/png"/>`);
  }
  files.push({ name: "OEBPS/nav.xhtml", data: Buffer.from(xhtml("Contents", `<nav epub:type="toc" xmlns:epub="http://www.idpf.org/2007/ops"><ol>${nav.join("")}</ol></nav>`)) });
  manifest.push(`<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>`);
  files.push({
    name: "OEBPS/content.opf",
    data: Buffer.from(
      `<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">quarn-test</dc:identifier><dc:title>${title}</dc:title><dc:creator>Ada Writer</dc:creator></metadata><manifest>${manifest.join("")}</manifest><spine>${spine.join("")}</spine></package>`,
    ),
  });
  return makeDeflatedZip(files);
}
