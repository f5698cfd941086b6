// The chat's live screens load the first time a chat is opened, not with the frame.
import { lazy, Suspense } from "react";
import type { AmbrelClient } from "../../core/client";

const Pane = lazy(() => import("../../runs/live/LivePane"));

export function LivePaneLazy(props: { client: AmbrelClient; chatId: string | null; running: boolean }) {
  if (props.chatId === null) return null;
  return (
    <Suspense fallback={null}>
      <Pane {...props} />
    </Suspense>
  );
}
