// The diff worker: {id, text} in, {id, files} (highlighted) or {id, error} out.
import { renderDiff } from "./render";

export interface DiffRequest {
  id: number;
  text: string;
}
export type DiffAnswer = { id: number; files: ReturnType<typeof renderDiff> } | { id: number; error: string };

const scope = self as unknown as { onmessage: ((e: MessageEvent<DiffRequest>) => void) | null; postMessage(answer: DiffAnswer): void };

scope.onmessage = ({ data: { id, text } }) => {
  let answer: DiffAnswer;
  try {
    answer = { id, files: renderDiff(text) };
  } catch (err) {
    answer = { id, error: err instanceof Error ? err.message : String(err) };
  }
  scope.postMessage(answer);
};
