// Where the user's notes to a helper fall in its streamed text: each note is placed at the point
// the text had reached when it was sent, so the helper's words before and after it read apart.

/** Characters of the text's start kept with a mark, to tell the same text from a new one. */
const HEAD = 32;

export interface SteerMark {
  body: string;
  /** Length of the streamed text when the note was sent. */
  at: number;
  head: string;
}

export type LivePart = { kind: "text"; text: string } | { kind: "steer"; body: string };

/** The streamed text split at the notes that fall inside it; `placed` names those notes. */
export function splitAtSteers(text: string, marks: readonly SteerMark[]): { parts: LivePart[]; placed: Set<string> } {
  const inside = marks.filter((m) => m.at > 0 && m.at <= text.length && text.startsWith(m.head)).sort((a, b) => a.at - b.at);
  const parts: LivePart[] = [];
  let from = 0;
  for (const m of inside) {
    if (m.at > from) parts.push({ kind: "text", text: text.slice(from, m.at) });
    parts.push({ kind: "steer", body: m.body });
    from = m.at;
  }
  if (from < text.length) parts.push({ kind: "text", text: text.slice(from) });
  return { parts, placed: new Set(inside.map((m) => m.body)) };
}

/** Cuts the parts to the first `shown` characters of text; the notes inside that stay. */
export function revealParts(parts: readonly LivePart[], shown: number): LivePart[] {
  const out: LivePart[] = [];
  let left = shown;
  for (const p of parts) {
    if (p.kind === "steer") {
      out.push(p);
      continue;
    }
    if (left <= 0) break;
    out.push({ kind: "text", text: p.text.slice(0, left) });
    left -= p.text.length;
  }
  return out;
}

/** Remembers, per note sent from here, how far the streamed text had come when it was sent. */
export class SteerMarks {
  private readonly marks = new Map<string, SteerMark>();

  /** Marks the notes just sent (`sent`) and gives the marks of the notes in `bodies`. */
  note(sent: readonly string[], bodies: readonly string[], text: string): SteerMark[] {
    for (const body of sent) if (!this.marks.has(body)) this.marks.set(body, { body, at: text.length, head: text.slice(0, HEAD) });
    return bodies.map((b) => this.marks.get(b)).filter((m): m is SteerMark => m !== undefined);
  }
}
