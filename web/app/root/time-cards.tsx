// The time area's cards in a chat: they load with the time area the first time a turn has a
// calendar, to-do, automation or agent step (a chat without one never loads it).
import { lazy, Suspense, type ReactNode } from "react";
import type { ToolCall } from "../../conversation";
import { isTimeTool } from "../../time/cards/read";

const Cards = lazy(() => import("../../time/cards").then((m) => ({ default: m.TimeCards })));
const Detail = lazy(() => import("../../time/cards").then((m) => ({ default: m.TimeToolDetail })));

export function TimeCardsLazy({ calls }: { calls: readonly ToolCall[] }) {
  if (!calls.some((c) => c.status === "done" && isTimeTool(c.name))) return null;
  return (
    <Suspense fallback={null}>
      <Cards calls={calls} />
    </Suspense>
  );
}

export function TimeDetailLazy({ call, fallback }: { call: ToolCall; fallback: ReactNode }) {
  if (!isTimeTool(call.name)) return <>{fallback}</>;
  return (
    <Suspense fallback={fallback}>
      <Detail call={call} fallback={fallback} />
    </Suspense>
  );
}
