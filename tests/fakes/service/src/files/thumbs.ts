// Scaled-down copies of pictures, as the instance's thumbnailer makes them: a PNG is decoded,
// box-filtered down to fit the asked width and written again as PNG. Other picture formats get
// no thumbnail (the front end then shows the picture itself).

import { inflateSync } from "node:zlib";
import { makePng } from "./makers";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

interface Rgb {
  width: number;
  height: number;
  /** Three bytes a pixel, rows top to bottom, alpha blended over white. */
  pixels: Uint8Array;
}

const paeth = (a: number, b: number, c: number) => {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

const CHANNELS: Record<number, number> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

/** The pixels of an 8-bit, non-interlaced PNG; null for anything else or a damaged file. */
export function decodePng(bytes: Buffer): Rgb | null {
  if (bytes.length < 33 || !bytes.subarray(0, 8).equals(SIGNATURE)) return null;
  let width = 0;
  let height = 0;
  let type = -1;
  let palette: Buffer | null = null;
  const data: Buffer[] = [];
  for (let at = 8; at + 8 <= bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const name = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (body.length !== length) return null;
    if (name === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) return null; // 8 bits a sample, not interlaced
      type = body[9]!;
    } else if (name === "PLTE") palette = body;
    else if (name === "IDAT") data.push(body);
    else if (name === "IEND") break;
    at += 12 + length;
  }
  const channels = CHANNELS[type];
  if (!channels || width === 0 || height === 0 || width * height > 40_000_000 || (type === 3 && !palette)) return null;
  let raw: Buffer;
  try {
    raw = inflateSync(Buffer.concat(data));
  } catch {
    return null;
  }
  const stride = width * channels;
  if (raw.length < (stride + 1) * height) return null;
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    const src = y * (stride + 1) + 1;
    const out = y * stride;
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[out + x - channels]! : 0;
      const up = y > 0 ? rows[out - stride + x]! : 0;
      const corner = y > 0 && x >= channels ? rows[out - stride + x - channels]! : 0;
      const v = raw[src + x]!;
      const predicted = filter === 1 ? left : filter === 2 ? up : filter === 3 ? (left + up) >> 1 : filter === 4 ? paeth(left, up, corner) : 0;
      rows[out + x] = (v + predicted) & 0xff;
    }
  }
  const pixels = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    const p = i * channels;
    let r: number, g: number, b: number, a = 255;
    if (type === 3) {
      const k = rows[p]! * 3;
      [r, g, b] = [palette![k] ?? 0, palette![k + 1] ?? 0, palette![k + 2] ?? 0];
    } else if (type === 0 || type === 4) {
      r = g = b = rows[p]!;
      if (type === 4) a = rows[p + 1]!;
    } else {
      [r, g, b] = [rows[p]!, rows[p + 1]!, rows[p + 2]!];
      if (type === 6) a = rows[p + 3]!;
    }
    const over = (c: number) => Math.round((c * a + 255 * (255 - a)) / 255);
    pixels.set([over(r), over(g), over(b)], i * 3);
  }
  return { width, height, pixels };
}

/** The picture shrunk (never enlarged) to at most `max` pixels on its longer side, each pixel the mean of those it covers. */
export function shrink(image: Rgb, max: number): Rgb {
  const scale = Math.min(1, max / Math.max(image.width, image.height));
  const width = Math.max(1, Math.round(image.width * scale));
  const height = Math.max(1, Math.round(image.height * scale));
  const pixels = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    const y0 = Math.floor((y * image.height) / height);
    const y1 = Math.max(y0 + 1, Math.floor(((y + 1) * image.height) / height));
    for (let x = 0; x < width; x++) {
      const x0 = Math.floor((x * image.width) / width);
      const x1 = Math.max(x0 + 1, Math.floor(((x + 1) * image.width) / width));
      const sum = [0, 0, 0];
      for (let sy = y0; sy < y1; sy++) {
        for (let sx = x0; sx < x1; sx++) {
          const p = (sy * image.width + sx) * 3;
          sum[0]! += image.pixels[p]!;
          sum[1]! += image.pixels[p + 1]!;
          sum[2]! += image.pixels[p + 2]!;
        }
      }
      const n = (y1 - y0) * (x1 - x0);
      pixels.set(sum.map((s) => Math.round(s / n)), (y * width + x) * 3);
    }
  }
  return { width, height, pixels };
}

/** A PNG of the picture at most `max` pixels on its longer side; null when it cannot be read. */
export function thumbnail(bytes: Buffer, max: number): Buffer | null {
  const image = decodePng(bytes);
  if (!image) return null;
  const small = shrink(image, max);
  return makePng(small.width, small.height, (x, y) => {
    const p = (y * small.width + x) * 3;
    return [small.pixels[p]!, small.pixels[p + 1]!, small.pixels[p + 2]!];
  });
}
