// An answer cut into what it shows in order: text, groups of steps and context summaries, and
// where each approval card goes among them.

import type { ApprovalCard, ChatMessage, Compaction, ToolCall } from "./types";

export type Segment =
  | { kind: "text"; key: string; text: string; start: number }
  | { kind: "tools"; key: string; calls: ToolCall[]; from: number }
  | { kind: "compaction"; key: string; compaction: Compaction };

type Cut = { at: number; tools: number; order: 0 | 1; call?: ToolCall; compaction?: Compaction };

/** The row's content cut at each call's and each summary's position. */
export function segmentsOf(row: Pick<ChatMessage, "content" | "tools" | "compactions">): Segment[] {
  const content = row.content;
  const clamp = (n: number) => Math.max(0, Math.min(content.length, n));
  const cuts: Cut[] = [
    ...row.tools.map((call, i): Cut => ({ at: clamp(call.textOffset), tools: i, order: 1, call })),
    ...(row.compactions ?? []).map((c): Cut => ({ at: clamp(c.after.text), tools: c.after.tools, order: 0, compaction: c })),
  ];
  // Stable: calls keep their start order; a summary comes before the calls that started after it.
  cuts.sort((a, b) => a.tools - b.tools || a.order - b.order);
  const out: Segment[] = [];
  let texts = 0;
  let pos = 0;
  const text = (to: number) => {
    if (to <= pos) return;
    const piece = content.slice(pos, to);
    if (piece.trim() !== "") out.push({ kind: "text", key: `x${texts++}`, text: piece, start: pos });
    pos = to;
  };
  for (const cut of cuts) {
    text(cut.at);
    if (cut.compaction) {
      out.push({ kind: "compaction", key: `c${cut.compaction.id}`, compaction: cut.compaction });
      continue;
    }
    const call = cut.call as ToolCall;
    const last = out[out.length - 1];
    if (last?.kind === "tools") last.calls.push(call);
    else out.push({ kind: "tools", key: `g${call.id}`, calls: [call], from: cut.tools });
  }
  text(content.length);
  return out;
}

/** For each card, the index of the segment it shows after (-1: before the first). */
export function approvalSlots(cards: readonly ApprovalCard[], segments: readonly Segment[], tools: readonly ToolCall[]): number[] {
  const indexOf = new Map(tools.map((c, i) => [c.id, i]));
  return cards.map((card) => {
    if (!card.after) {
      for (let j = segments.length - 1; j >= 0; j--) if (segments[j]?.kind !== "text") return j;
      return segments.length - 1;
    }
    const { text, tools: count } = card.after;
    let slot = -1;
    segments.forEach((s, j) => {
      if (s.kind === "text" && s.start < text) slot = j;
      else if (s.kind === "tools" && s.calls.some((c) => (indexOf.get(c.id) ?? s.from) < count)) slot = j;
    });
    return slot;
  });
}
