// The local service's thumbnailer reads the PNGs users upload (rows filtered every way, with
// alpha, grey or a palette) and scales them down.
import { deflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { makePng, pngChunk as chunk } from "../../tests/fakes/service/src/files/makers";
import { decodePng, thumbnail } from "../../tests/fakes/service/src/files/thumbs";

const paeth = (a: number, b: number, c: number) => {
  const p = a + b - c;
  const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

/** A PNG of `type` (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA) whose row y uses filter y % 5. */
function filteredPng(width: number, height: number, type: number, samples: (x: number, y: number) => number[], palette?: Buffer): Buffer {
  const n = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type]!;
  const stride = width * n;
  const plain = Array.from({ length: height }, (_, y) => Buffer.from(Array.from({ length: width }, (_, x) => samples(x, y)).flat()));
  const rows = plain.map((row, y) => {
    const filter = y % 5;
    const out = Buffer.alloc(stride + 1);
    out[0] = filter;
    for (let i = 0; i < stride; i++) {
      const left = i >= n ? row[i - n]! : 0;
      const up = y > 0 ? plain[y - 1]![i]! : 0;
      const corner = y > 0 && i >= n ? plain[y - 1]![i - n]! : 0;
      const pred = [0, left, up, (left + up) >> 1, paeth(left, up, corner)][filter]!;
      out[i + 1] = (row[i]! - pred) & 0xff;
    }
    return out;
  });
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = type;
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr)];
  if (palette) parts.push(chunk("PLTE", palette));
  parts.push(chunk("IDAT", deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}

const pixel = (img: { width: number; pixels: Uint8Array }, x: number, y: number) => [...img.pixels.subarray((y * img.width + x) * 3, (y * img.width + x) * 3 + 3)];

describe("the service's thumbnails", () => {
  const colour = (x: number, y: number) => [(x * 37 + y * 11) & 0xff, (x * 5 + y * 53) & 0xff, (x * y * 7) & 0xff];

  it.each([
    ["RGB", 2, (x: number, y: number) => colour(x, y), (x: number, y: number) => colour(x, y)],
    ["RGBA opaque", 6, (x: number, y: number) => [...colour(x, y), 255], (x: number, y: number) => colour(x, y)],
    ["RGBA clear, over white", 6, (x: number, y: number) => [...colour(x, y), 0], () => [255, 255, 255]],
    ["grey", 0, (x: number, y: number) => [colour(x, y)[0]!], (x: number, y: number) => Array(3).fill(colour(x, y)[0])],
    ["grey with alpha", 4, (x: number, y: number) => [colour(x, y)[0]!, 255], (x: number, y: number) => Array(3).fill(colour(x, y)[0])],
  ])("reads %s rows under every filter", (_, type, samples, expected) => {
    const img = decodePng(filteredPng(13, 11, type, samples))!;
    for (const [x, y] of [[0, 0], [12, 0], [5, 4], [12, 10], [0, 9]] as const) expect(pixel(img, x, y)).toEqual(expected(x, y));
  });

  it("reads a palette", () => {
    const palette = Buffer.from([10, 20, 30, 200, 100, 50]);
    const img = decodePng(filteredPng(4, 6, 3, (x, y) => [(x + y) % 2], palette))!;
    expect(pixel(img, 0, 0)).toEqual([10, 20, 30]);
    expect(pixel(img, 1, 0)).toEqual([200, 100, 50]);
  });

  it("scales down to fit, keeping the shape, each pixel the mean of those it covers", () => {
    const halves = makePng(600, 400, (x) => (x < 300 ? [0, 0, 0] : [200, 100, 50]));
    const small = decodePng(thumbnail(halves, 256)!)!;
    expect([small.width, small.height]).toEqual([256, 171]);
    expect(pixel(small, 0, 0)).toEqual([0, 0, 0]);
    expect(pixel(small, 255, 170)).toEqual([200, 100, 50]);
    // Never enlarged; not a PNG, or a broken one, has no thumbnail.
    expect(decodePng(thumbnail(makePng(20, 10, () => [1, 2, 3]), 256)!)!.width).toBe(20);
    expect(thumbnail(Buffer.from("GIF89a...."), 256)).toBeNull();
    expect(thumbnail(halves.subarray(0, 60), 256)).toBeNull();
  });
});
