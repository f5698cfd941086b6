// The composer's "Use phone camera": the capture sheet loads with the learning tools the first
// time it opens, and the phone's photos come back as files (Photo 1.png, Photo 2.jpg …).
import { lazy, Suspense, useState } from "react";

const Sheet = lazy(() => import("../../learning/capture/ChatCapture").then((m) => ({ default: m.ChatCapture })));

export function PhoneCaptureLazy({ open, onClose, onFiles }: { open: boolean; onClose: () => void; onFiles: (files: File[]) => void }) {
  // Kept once opened, so it can close with its animation.
  const [used, setUsed] = useState(open);
  if (open && !used) setUsed(true);
  if (!used) return null;
  return (
    <Suspense fallback={null}>
      <Sheet open={open} onClose={onClose} onFiles={onFiles} />
    </Suspense>
  );
}
