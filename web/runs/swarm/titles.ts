// Short names for helpers, from the goal the agent gave them: the line that tells the agent who
// it is is not the name, the first sentence of the task is.

const TITLE_MAX = 64;
/** A first line that casts the agent in a role rather than saying what to do. */
const PERSONA = /^(?:you are|you're|act as|acting as|as an? |your role is|role:|persona:|pretend to be|imagine you are)\b/i;

/** Cut at a word to at most `max` characters, with "…" when cut. */
export function clipAtWord(text: string, max: number): string {
  const chars = [...text];
  if (chars.length <= max) return text;
  const head = chars.slice(0, max - 1).join("");
  const space = head.search(/\s\S*$/);
  return (space > max / 2 ? head.slice(0, space) : head).replace(/[\s,;:.-]+$/u, "") + "…";
}

/** A helper's name: persona lines dropped, the first sentence, at most 64 characters. */
export function swarmTitle(goal: string): string {
  const lines = goal.split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
  while (lines.length > 1 && PERSONA.test(lines[0]!)) lines.shift();
  const text = (lines.join(" ") || "").replace(/\s+/g, " ");
  const sentence = /^.+?[.!?](?=\s|$)/u.exec(text)?.[0] ?? text;
  return clipAtWord(sentence.replace(/[.!]$/u, ""), TITLE_MAX);
}
