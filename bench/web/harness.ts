// The in-page side of the front-end benchmarks: times a case's two sides in alternating batches
// after a warm-up, in the same page, and answers the per-iteration times of every batch.

/** One way of doing a case's work; run is one iteration and may be async. */
export interface BenchSide {
  label: string;
  run: () => unknown;
}

export interface BenchCase {
  /** Printed with the figures: what one iteration does. */
  what: string;
  /** The project's code. */
  subject: BenchSide;
  /** The plainest way of doing the same work, measured beside it. */
  baseline: BenchSide;
  /** When set, both sides' first answers must be equal (as JSON): they did the same work. */
  sameAnswer?: boolean;
  setup?: () => unknown;
}

export interface BenchOptions {
  quick: boolean;
  batches: number;
  /** Each batch runs long enough to time well: at least this long, judged from the warm-up. */
  batchMs: number;
  warmupMs: number;
}

export interface CaseResult {
  what: string;
  subject: string;
  baseline: string;
  iterations: number;
  /** Microseconds per iteration, one entry per batch. */
  subjectUs: number[];
  baselineUs: number[];
}

async function timeBatch(side: BenchSide, n: number): Promise<number> {
  const t = performance.now();
  for (let i = 0; i < n; i++) await side.run();
  return ((performance.now() - t) * 1000) / n;
}

async function warmUp(side: BenchSide, ms: number): Promise<number> {
  let n = 0;
  const t = performance.now();
  do {
    await side.run();
    n++;
  } while (performance.now() - t < ms);
  return (performance.now() - t) / n;
}

export async function runCases(cases: readonly BenchCase[], o: BenchOptions): Promise<CaseResult[]> {
  const out: CaseResult[] = [];
  for (const c of cases) {
    await c.setup?.();
    if (c.sameAnswer) {
      const [s, b] = [JSON.stringify(await c.subject.run()), JSON.stringify(await c.baseline.run())];
      if (s !== b) throw new Error(`${c.what}: the sides answer differently: ${s} / ${b}`);
    }
    let iterations = 1;
    const batches = o.quick ? 1 : o.batches;
    if (!o.quick) {
      const ms = Math.max(await warmUp(c.subject, o.warmupMs), await warmUp(c.baseline, o.warmupMs));
      iterations = Math.max(1, Math.ceil(o.batchMs / Math.max(ms, 1e-3)));
    }
    const r: CaseResult = { what: c.what, subject: c.subject.label, baseline: c.baseline.label, iterations, subjectUs: [], baselineUs: [] };
    for (let b = 0; b < batches; b++) {
      // Alternate which side goes first, so neither always runs on the other's garbage.
      const order: [BenchSide, number[]][] = [
        [c.subject, r.subjectUs],
        [c.baseline, r.baselineUs],
      ];
      if (b % 2) order.reverse();
      for (const [side, into] of order) into.push(await timeBatch(side, iterations));
    }
    out.push(r);
  }
  return out;
}
