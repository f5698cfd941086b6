// The helper in focus, kept in the chat's address ("helper=<run>:<member>") so back and forward
// move between helpers and the chat, and a link can open one helper.

import { memberKey, parseMemberKey } from "../../conversation";

const RUN_ID = /^(?:run_[0-9a-f]{6,}|d_\w{1,80}|run_live)$/;
const MEMBER_MAX = 200;

/** The run and member of a `helper` address value, or null when it names none. */
export function parseHelperParam(value: string | null): { runId: string; memberId: string } | null {
  const key = value ? parseMemberKey(value) : null;
  if (!key || !RUN_ID.test(key.run) || [...key.member].length > MEMBER_MAX) return null;
  return { runId: key.run, memberId: key.member };
}

/** The chat's address, with the helper in focus when there is one. */
export function chatHref(chatId: string, focus: { runId: string; memberId: string } | null = null): string {
  const base = `/app?s=${encodeURIComponent(chatId)}`;
  return focus ? `${base}&helper=${encodeURIComponent(memberKey(focus.runId, focus.memberId))}` : base;
}

export interface FocusRouter {
  push(href: string): void;
  replace(href: string): void;
  back(): void;
  /** The address now (path and query). */
  location(): string;
}

/**
 * Opening from the chat adds a history entry; moving between helpers replaces it; closing goes
 * back when the entry was added here and history has not moved since, else replaces it with the
 * chat's plain address.
 */
export class HelperFocus {
  private pushed: string | null = null;

  constructor(private readonly router: FocusRouter) {}

  open(chatId: string, focus: { runId: string; memberId: string }, current: { runId: string; memberId: string } | null): void {
    const href = chatHref(chatId, focus);
    if (current) {
      if (this.pushed === this.router.location()) this.pushed = href;
      this.router.replace(href);
    } else {
      this.pushed = href;
      this.router.push(href);
    }
  }

  close(chatId: string): void {
    const here = this.pushed !== null && this.pushed === this.router.location();
    this.pushed = null;
    if (here) this.router.back();
    else this.router.replace(chatHref(chatId));
  }
}
