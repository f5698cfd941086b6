// Photos from a phone for the chat's composer: handed over as attachments once done.
import { CaptureSheet } from "./CaptureSheet";
import { captureItemsToFiles } from "./logic";
import { useEduApi } from "../use-edu";

export function ChatCapture({ open, onClose, onFiles }: { open: boolean; onClose: () => void; onFiles: (files: File[]) => void }) {
  const api = useEduApi();
  return (
    <CaptureSheet
      open={open}
      onClose={onClose}
      target={{ kind: "chat" }}
      onDone={async (items) => {
        if (!api) return;
        onFiles(await captureItemsToFiles(api, items));
      }}
    />
  );
}
