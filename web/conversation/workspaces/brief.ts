// A workspace's brief: what the agent keeps about the ongoing thing — a summary, what is done and
// the facts worth remembering — and the rules that keep it within its limits.

export interface Brief {
  summary: string;
  done: string[];
  facts: string[];
}

export const BRIEF_LIMITS = { summary: 800, done: 30, facts: 20, item: 200 } as const;

const chars = (s: string) => [...s];
const cutTo = (s: string, n: number) => (chars(s).length > n ? chars(s).slice(0, n).join("") : s);

/** Items one per line: bullets and numbers removed, trimmed, cut, duplicates dropped, the last `limit` kept. */
export function parseListText(text: string, limit: number): string[] {
  const seen = new Set<string>();
  const items: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const item = cutTo(line.replace(/^\s*(?:[-*•]|\d+[.)])\s*/, "").trim(), BRIEF_LIMITS.item);
    if (!item) continue;
    const key = item.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    items.push(item);
  }
  return items.slice(Math.max(0, items.length - limit));
}

export const joinLines = (items: readonly string[]): string => items.join("\n");

/** No brief, or a blank summary and empty lists. */
export function isBriefEmpty(brief: Brief | null | undefined): boolean {
  return !brief || (!brief.summary.trim() && brief.done.length === 0 && brief.facts.length === 0);
}

export function normaliseBrief(brief: Brief): Brief {
  return {
    summary: cutTo(brief.summary.trim(), BRIEF_LIMITS.summary),
    done: parseListText(joinLines(brief.done), BRIEF_LIMITS.done),
    facts: parseListText(joinLines(brief.facts), BRIEF_LIMITS.facts),
  };
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** A brief as the service keeps it: a JSON text or an object; a plain text is its summary. */
export function readBrief(v: unknown): Brief {
  let raw: unknown = v;
  if (typeof v === "string") {
    try {
      raw = JSON.parse(v);
    } catch {
      return { summary: v, done: [], facts: [] };
    }
  }
  if (typeof raw === "string") return { summary: raw, done: [], facts: [] };
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return { summary: "", done: [], facts: [] };
  const o = raw as Record<string, unknown>;
  return { summary: typeof o.summary === "string" ? o.summary : "", done: strings(o.done), facts: strings(o.facts) };
}
