// The "study" answer: the account's study material (made when it has none), each item linked on
// a line of its own so the chat draws it as a study card.

import { eduFor } from "../edu/store";
import type { Turn } from "./paths";

export async function playStudy(turn: Turn): Promise<void> {
  const { state, userId } = turn.account();
  const { set, notes, deck, quiz, test, plan } = eduFor(state).latest(userId);
  const link = (label: string, kind: string, id: string) => `[${label.replace(/[[\]]/g, "")}](ferolt-${kind}:${id})`;
  await turn.say(
    [
      "I made study material from your reading.",
      "",
      link(set.title, "set", set.id),
      "",
      link(notes.title, "notes", notes.id),
      "",
      link(deck.title, "deck", deck.id),
      "",
      link(quiz.title, "quiz", quiz.id),
      "",
      link(test.title, "test", test.id),
      "",
      link(plan.title, "plan", plan.id),
      "",
      "",
    ].join("\n"),
  );
}
