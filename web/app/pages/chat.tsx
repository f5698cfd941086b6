// The chat page, with the pieces of other features that its rows draw: they load with the page.
import "../root/slots";
import Chat from "../../conversation/chat/Chat";
import { MarkdownServicesProvider, type MarkdownServices } from "../../content/markdown";
import { fileCardOf } from "../root/file-refs";

const SERVICES: Partial<MarkdownServices> = { fileCard: fileCardOf };

export default function ChatPage() {
  return (
    <MarkdownServicesProvider value={SERVICES}>
      <Chat />
    </MarkdownServicesProvider>
  );
}
