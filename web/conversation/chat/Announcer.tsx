// The chat page's spoken news (see announce.ts): two live regions that are always in the page, so
// that a change of their text is read, an approval at once and a finished reply politely.

import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../core/i18n";
import type { ChatMessage } from "../chat-model";
import { announcements, approvalSubject, type Heard } from "./announce";

export function ChatAnnouncer({ chatId, rows, streaming }: { chatId: string | null; rows: readonly ChatMessage[]; streaming: boolean }) {
  const t = useTranslations("app.chat.announce");
  const heard = useRef<{ chat: string | null; heard: Heard | null }>({ chat: chatId, heard: null });
  const [urgent, setUrgent] = useState("");
  const [polite, setPolite] = useState("");
  useEffect(() => {
    // Another chat starts over: its pending approvals are news, its finished turns are not.
    if (heard.current.chat !== chatId) heard.current = { chat: chatId, heard: null };
    const said = announcements(heard.current.heard, rows, streaming);
    heard.current.heard = said.heard;
    if (said.approval) {
      const what = approvalSubject(said.approval);
      setUrgent(what ? t("approval", { what }) : t("approvalPlain"));
    } else if (said.heard.approvals.size === 0) setUrgent("");
    if (said.finished) setPolite(t("finished"));
    else if (streaming) setPolite("");
  }, [chatId, rows, streaming, t]);
  return (
    <>
      <div className="visually-hidden" role="alert" data-announce="approval">
        {urgent}
      </div>
      <div className="visually-hidden" role="status" data-announce="reply">
        {polite}
      </div>
    </>
  );
}
