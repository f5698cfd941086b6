// QR codes as one SVG path, so they scale crisply and take their colour from CSS. The encoder
// loads on first use.

export interface QrShape {
  /** Width and height in modules, the quiet zone included. */
  size: number;
  /** The dark modules, in module units. */
  path: string;
}

/** The quiet zone in modules: two keep the code large in a small square, and phone cameras read it. */
export const QR_MARGIN = 2;

/** The QR symbol of `text` as a path; runs of dark modules on a row become one rectangle. */
export async function qrPath(text: string, margin = QR_MARGIN): Promise<QrShape> {
  const { create } = await import("qrcode");
  const { modules } = create(text, { errorCorrectionLevel: "M" });
  const n = modules.size;
  let path = "";
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; ) {
      if (!modules.get(y, x)) {
        x++;
        continue;
      }
      let run = 1;
      while (x + run < n && modules.get(y, x + run)) run++;
      path += `M${x + margin} ${y + margin}h${run}v1h-${run}z`;
      x += run;
    }
  }
  return { size: n + 2 * margin, path };
}
