// The print addresses: "/app/learn/print/chat/:id" prints a chat, any other kind goes to the
// study print page (which says when it cannot print that kind).

import { useParams } from "../../core/router/router";
import { ChatPrint } from "./ChatPrint";
import { PrintPage } from "./PrintPage";

export default function LearnPrintRoute() {
  const params = useParams();
  const id = params.id ?? "";
  return params.kind === undefined ? <ChatPrint key={id} id={id} /> : <PrintPage key={`${params.kind}/${id}`} kind={params.kind} id={id} />;
}
