// The coding cards in a chat: they load with the workbench's cards the first time a turn has a
// delegation, a coding agent's request or its steps (a chat without one never loads them).
import { lazy, Suspense } from "react";
import type { ToolCall } from "../../conversation";
import { isCodingTool } from "../../code/cards/read";

const Cards = lazy(() => import("../../code/cards/CodingCards").then((m) => ({ default: m.CodingCards })));

export function CodingCardsLazy({ calls }: { calls: readonly ToolCall[] }) {
  const coding = calls.filter((c) => isCodingTool(c.name));
  if (coding.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <Cards calls={coding} />
    </Suspense>
  );
}
