// Axis ticks at 1, 2 and 5 times a power of ten, and the number texts of graphs.

export interface Ticks {
  step: number;
  values: number[];
}

const round12 = (v: number) => Number(v.toPrecision(12));

export function niceTicks(lo: number, hi: number, n = 8): Ticks {
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || !(hi > lo)) return { step: 0, values: [] };
  const raw = (hi - lo) / Math.max(1, n);
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  const mantissa = raw / p;
  const step = p * ([1, 2, 5, 10].find((m) => m >= mantissa - 1e-12) ?? 10);
  if (!(step > 0) || !Number.isFinite(step)) return { step: 0, values: [] };
  const first = Math.ceil(lo / step - 1e-9);
  const last = Math.floor(hi / step + 1e-9);
  const values: number[] = [];
  for (let k = first; k <= last && values.length <= 1000; k++) {
    const v = k * step;
    values.push(Math.abs(v / step) < 1e-9 ? 0 : round12(v));
  }
  return { step: round12(step), values };
}

// "1.50e+6" → "1.5e6"
function cleanExponential(s: string): string {
  const [mantissa, exp] = s.split("e") as [string, string | undefined];
  const m = mantissa.includes(".") ? mantissa.replace(/0+$/, "").replace(/\.$/, "") : mantissa;
  return exp === undefined ? m : `${m}e${exp.replace("+", "")}`;
}

export function formatTick(v: number, step: number): string {
  if (v === 0) return "0";
  if (Math.abs(v) >= 1e6 || step < 1e-4) {
    // Digits from the decades between the value and the step, so 1.5e-4 with a step of 5e-5
    // keeps its ".5" and neighbouring ticks never read the same.
    const digits = Math.min(6, Math.max(0, Math.floor(Math.log10(Math.abs(v))) - Math.floor(Math.log10(step))));
    return cleanExponential(v.toExponential(digits));
  }
  return v.toFixed(Math.min(20, Math.max(0, -Math.floor(Math.log10(step)))));
}

export function formatNumber(v: number): string {
  if (!Number.isFinite(v)) return String(v);
  const a = Math.abs(v);
  if (a < 1e-10) return "0";
  if (a >= 1e6 || a < 1e-4) return cleanExponential(v.toExponential(3));
  return String(Number(v.toPrecision(5)));
}

export function formatCoord(v: number, span: number): string {
  const d = Math.min(6, Math.max(0, Math.ceil(-Math.log10(span / 200))));
  const r = Number.isFinite(d) ? Number(v.toFixed(d)) : v;
  return formatNumber(Object.is(r, -0) ? 0 : r);
}
