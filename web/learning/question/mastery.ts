// How well a topic or a whole attempt went: topic rows with their mastery status, and the band
// a score falls in.

export type MasteryStatus = "mastered" | "close" | "needs";

export interface TopicRow {
  topic: string;
  score: number;
  max: number;
  ratio: number;
  status: MasteryStatus;
}

/** Topic rows, weakest first (then by name): mastered from 0.8, close from 0.6, else needs work. */
export function topicMastery(byTopic: Readonly<Record<string, { score: number; max: number }>> | null | undefined): TopicRow[] {
  const rows = Object.entries(byTopic ?? {}).map(([topic, { score, max }]) => {
    const ratio = max > 0 ? score / max : 0;
    const status: MasteryStatus = ratio >= 0.8 ? "mastered" : ratio < 0.6 ? "needs" : "close";
    return { topic, score, max, ratio, status };
  });
  return rows.sort((a, b) => a.ratio - b.ratio || (a.topic < b.topic ? -1 : a.topic > b.topic ? 1 : 0));
}

export type ScoreBand = "outstanding" | "strong" | "good" | "getting" | "rough";

export function scoreBand(ratio: number): ScoreBand {
  if (ratio >= 0.95) return "outstanding";
  if (ratio >= 0.8) return "strong";
  if (ratio >= 0.6) return "good";
  if (ratio >= 0.4) return "getting";
  return "rough";
}
