// The learning-management import picker in a chat: it loads with the grading pages the first time
// it opens, and an imported assignment opens in the grading overlay over the open chat.
import { lazy, Suspense, useState } from "react";
import { useRouter } from "../../core/router/router";
import { useKeepChat } from "../../learning/study/chat-link";

const Picker = lazy(() => import("../../learning/grading/LmsImportPicker").then((m) => ({ default: m.LmsImportPicker })));

export function LmsPickerLazy({ open, onClose }: { open: boolean; onClose: () => void }) {
  const router = useRouter();
  const keep = useKeepChat();
  // Kept once opened, so it can close with its animation.
  const [used, setUsed] = useState(open);
  if (open && !used) setUsed(true);
  if (!used) return null;
  return (
    <Suspense fallback={null}>
      <Picker open={open} onClose={onClose} onImported={(a) => router.push(keep("/app?grade=" + encodeURIComponent(a.id)))} />
    </Suspense>
  );
}
