// What the two faces of a flash card show, as Markdown.

import { choiceLetter } from "../question/logic";
import type { Card } from "../types";

const CLOZE = /\{\{c\d+::([\s\S]*?)(?:::([\s\S]*?))?\}\}/g;

export interface CardFaces {
  front: string;
  back: string;
}

/** A cloze card hides its marks on the front and shows them bold on the back; an mcq card lists its choices. */
export function cardFaces(card: Pick<Card, "kind" | "front_md" | "back_md" | "choices">): CardFaces {
  const front = card.front_md ?? "";
  const back = card.back_md ?? "";
  if (card.kind === "cloze" && new RegExp(CLOZE.source).test(front)) {
    const shown = front.replace(CLOZE, (_m, text: string) => `**${text}**`);
    return { front: front.replace(CLOZE, "[…]"), back: back.trim() ? `${shown}\n\n${back}` : shown };
  }
  if (card.kind === "mcq" && card.choices?.length) {
    const list = card.choices.map((c, i) => `${choiceLetter(i)}. ${c.md}`).join("\n\n");
    return { front: `${front}\n\n${list}`, back };
  }
  return { front, back };
}
