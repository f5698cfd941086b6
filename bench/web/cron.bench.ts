// The cron preview on schedules that never fire: "61 * * * *" (a minute past its field) and
// "0 0 31 2 *" (a day that never comes). Each must end quickly instead of walking every minute of
// the 400 days searched. The baseline is the least any day-by-day search does: one Date per day
// for 400 days, reading its month and day (the same empty answer).
import { cronOccurrences } from "../../web/time/automations/next";
import type { BenchCase } from "./harness";

const NOW = new Date(2026, 0, 1, 12, 0).getTime();
const DAYS = 400;

function dayWalk(month: number, date: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < DAYS; i++) {
    const d = new Date(2026, 0, 2 + i);
    if (d.getMonth() + 1 === month && d.getDate() === date) out.push(d.getTime());
  }
  return out;
}

const cases: BenchCase[] = [
  {
    what: 'next 5 times of "61 * * * *" (none)',
    subject: { label: "cronOccurrences", run: () => cronOccurrences("61 * * * *", NOW, 5) },
    baseline: { label: `a Date per day for ${DAYS} days`, run: () => dayWalk(0, 61) },
    sameAnswer: true,
  },
  {
    what: 'next 5 times of "0 0 31 2 *" (none)',
    subject: { label: "cronOccurrences", run: () => cronOccurrences("0 0 31 2 *", NOW, 5) },
    baseline: { label: `a Date per day for ${DAYS} days`, run: () => dayWalk(2, 31) },
    sameAnswer: true,
  },
];

export default cases;
