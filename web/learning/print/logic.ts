// What the print pages compute: a quiz's points and the answer its key shows, and a chat's study
// links turned into bold text (paper has no links to follow).

import { checkAnswer, type QuizQuestion } from "../../content/math/check";
import type { Question } from "../types";

/** A question's points: 1 when it has none. */
export const pointsOf = (q: Pick<Question, "points">): number => (typeof q.points === "number" && Number.isFinite(q.points) && q.points >= 0 ? q.points : 1);

/** The expected answer as the checker words it for an empty response; "" when there is none. */
export function expectedAnswer(q: Question): string {
  if (q.answer === undefined || q.answer === null) return "";
  try {
    return checkAnswer(q as QuizQuestion, null).expected;
  } catch {
    return "";
  }
}

const STUDY_LINK = /\[([^\]\n]*)\]\(\s*<?ferolt-([a-z]+):([^\s)>]+)>?\s*\)/g;

/** Every study link as bold "{kind}: {label}"; the label is the link's text, or the raw kind when empty. */
export function printStudyLinks(markdown: string, kindName: (kind: string) => string): string {
  return markdown.replace(STUDY_LINK, (_m, label: string, kind: string) => `**${kindName(kind)}: ${label.trim() || kind}**`);
}
