// The chat page, with the pieces of other features that its rows draw: they load with the page.
import "../root/slots";
import Chat from "../../conversation/chat/Chat";
import { MarkdownServicesProvider, type MarkdownServices } from "../../content/markdown";
import { openPreview } from "../../content/preview";
import { requestFilePage } from "../../files/file-page";
import { fileCardOf } from "../root/file-refs";
import { EduLinkCard } from "../../learning/cards/EduLinkCard";
import { StudyOverlayHost } from "../../learning/overlay/StudyOverlayHost";
import "../../learning/review/pages";
import "../../learning/study-pages";
import "../../learning/grading/pages";

const SERVICES: Partial<MarkdownServices> = {
  fileCard: fileCardOf,
  // A page citation goes to the reader of that PDF in the chat when one takes it.
  openFile: ({ id, name, page }) => {
    if (page !== null && requestFilePage(id, page)) return;
    openPreview({ items: [{ id, name, page }] });
  },
  // A study link alone on its line is a card to use in place: a quiz to play, cards to flip.
  studyCard: (ref) => <EduLinkCard kind={ref.kind} id={ref.id} label={ref.label} />,
};

export default function ChatPage() {
  return (
    <MarkdownServicesProvider value={SERVICES}>
      <Chat />
      <StudyOverlayHost />
    </MarkdownServicesProvider>
  );
}
