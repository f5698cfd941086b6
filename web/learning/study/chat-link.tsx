// Links from the study tools that keep the open chat: going to a study target, or a new study
// chat, leaves the chat the user was in addressed, so closing the overlay returns to it.

import { forwardRef, useCallback } from "react";
import { Link, usePathname, useSearchParams, type LinkProps } from "../../core/router/router";
import { keepChat } from "./targets";

/** Adds the open chat to chat-page addresses. */
export function useKeepChat(): (path: string) => string {
  const pathname = usePathname();
  const search = useSearchParams();
  const chatId = pathname === "/app" ? search.get("s") : null;
  return useCallback((path: string) => keepChat(path, chatId), [chatId]);
}

export const ChatLink = forwardRef<HTMLAnchorElement, Omit<LinkProps, "href"> & { href: string }>(function ChatLink({ href, ...rest }, ref) {
  const keep = useKeepChat();
  return <Link ref={ref} href={keep(href)} {...rest} />;
});
