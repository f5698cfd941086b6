// The chat's live screens load the first time a chat is opened, not with the frame.
import { lazy, Suspense } from "react";
import type { LivePaneSlotProps } from "../../conversation/messages/slots";

const Pane = lazy(() => import("../../runs/live/LivePane"));

export function LivePaneLazy(props: LivePaneSlotProps) {
  if (props.chatId === null) return null;
  return (
    <Suspense fallback={null}>
      <Pane {...props} />
    </Suspense>
  );
}
