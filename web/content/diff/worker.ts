// The diff worker: {id, text} in, {id, files} (highlighted) out; or {id, sides} (hunk sides the
// view is about to show) in, {id, markup} (one string per line of each side) out; {id, error} when
// it fails.
import type { HighlightSide } from "./markup";
import { renderDiff, sideMarkup } from "./render";

export type DiffRequest = { id: number; text: string } | { id: number; sides: HighlightSide[] };
export type DiffAnswer = { id: number; files: ReturnType<typeof renderDiff> } | { id: number; markup: string[][] } | { id: number; error: string };

const scope = self as unknown as { onmessage: ((e: MessageEvent<DiffRequest>) => void) | null; postMessage(answer: DiffAnswer): void };

scope.onmessage = ({ data }) => {
  let answer: DiffAnswer;
  try {
    answer = "sides" in data ? { id: data.id, markup: data.sides.map(sideMarkup) } : { id: data.id, files: renderDiff(data.text) };
  } catch (err) {
    answer = { id: data.id, error: err instanceof Error ? err.message : String(err) };
  }
  scope.postMessage(answer);
};
