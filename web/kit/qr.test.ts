// The QR path, drawn to a bitmap module by module and read back by a QR decoder.
import jsQR from "jsqr";
import { describe, expect, it } from "vitest";
import { qrPath } from "./qr";

const SCALE = 4;

/** Black runs on white, as the SVG draws them: each "M x y h n v1 h-n z" fills n modules of one row. */
function draw({ size, path }: { size: number; path: string }) {
  const width = size * SCALE;
  const pixels = new Uint8ClampedArray(width * width * 4).fill(255);
  const runs = [...path.matchAll(/M(\d+) (\d+)h(\d+)v1h-(\d+)z/g)];
  expect(runs.map((m) => m[0]).join("")).toBe(path);
  for (const [, x, y, n] of runs) {
    for (let py = Number(y) * SCALE; py < (Number(y) + 1) * SCALE; py++) {
      for (let px = Number(x) * SCALE; px < (Number(x) + Number(n)) * SCALE; px++) pixels.fill(0, (py * width + px) * 4, (py * width + px) * 4 + 3);
    }
  }
  return { pixels, width };
}

describe("qrPath", () => {
  it.each(["https://web.quarn.ai/app", "https://web.quarn.ai/app/devices?pair=ABCD-2345"])("reads back %s, with a quiet zone of 2 modules", async (text) => {
    const shape = await qrPath(text);
    const { pixels, width } = draw(shape);
    expect(jsQR(pixels, width, width)?.data).toBe(text);
    // Nothing dark in the two outer modules on any side.
    const cols = [...shape.path.matchAll(/M(\d+) (\d+)h(\d+)/g)].map((m) => [Number(m[1]), Number(m[2]), Number(m[3])]);
    expect(Math.min(...cols.map(([x]) => x!))).toBe(2);
    expect(Math.min(...cols.map(([, y]) => y!))).toBe(2);
    expect(Math.max(...cols.map(([x, , n]) => x! + n!))).toBe(shape.size - 2);
  });
});
