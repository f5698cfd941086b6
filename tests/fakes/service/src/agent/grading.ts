// The "grade" answer: the account's personal batch of scans and a class assignment (made when it
// has none), each linked on a line of its own so the chat draws them as study cards.

import { gradingFor } from "../edu/grading";
import type { Turn } from "./paths";

export async function playGrade(turn: Turn): Promise<void> {
  const { state, userId } = turn.account();
  const store = gradingFor(state);
  const { assignment, batch } = store.latest(userId);
  const title = (id: string) => (store.assignments.get(id)?.title ?? "").replace(/[[\]]/g, "");
  await turn.say(["I sorted the scans into a batch and found the class assignment to grade.", "", `[${title(batch)}](ferolt-batch:${batch})`, "", `[${title(assignment)}](ferolt-assignment:${assignment})`, "", ""].join("\n"));
}
