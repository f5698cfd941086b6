// Agent cards and the cards of information tools in a chat's rows. They load the first time a
// turn has one (a chat without them never loads them).
import { lazy, Suspense } from "react";
import type { ToolCall } from "../../conversation";
import { isIntegrationCall } from "../../runs/cards/integrations";

const Live = lazy(() => import("../../runs/cards").then((m) => ({ default: m.LiveCard })));
const Integrations = lazy(() => import("../../runs/cards").then((m) => ({ default: m.IntegrationCards })));

export function LiveCardLazy({ callId }: { callId: string }) {
  return (
    <Suspense fallback={null}>
      <Live callId={callId} />
    </Suspense>
  );
}

export function IntegrationCardsLazy({ calls }: { calls: readonly ToolCall[] }) {
  if (!calls.some((c) => c.status === "done" && isIntegrationCall(c.name))) return null;
  return (
    <Suspense fallback={null}>
      <Integrations calls={calls} />
    </Suspense>
  );
}
