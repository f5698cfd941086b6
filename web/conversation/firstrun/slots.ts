// How the first run and the starters connect an account: the account feature's shared list and
// connect flow, put here by the app before the signed-in app first renders (conversation does not
// import account). Unfilled, there is nothing to connect.

import type { ReactNode } from "react";

export interface FirstRunConnection {
  id: string;
  name: string;
  /** The first run's interests it serves. */
  interests: readonly string[];
  /** Connected and not needing a reconnect. */
  connected: boolean;
  account: string | null;
  /** Its sign-in is starting or under way. */
  connecting: boolean;
}

export interface FirstRunConnect {
  /** The user's connections; null while they load. */
  list: FirstRunConnection[] | null;
  /** Starts a connection's flow (`name` for one the list does not have); failures are said by the flow. */
  connect: (id: string, name: string) => void;
  /** An OAuth sign-in under way, for its "Open sign-in page" link. */
  signIn: { id: string; url: string } | null;
  /** The flow's dialogs (device codes, pasted tokens…), drawn by the page. */
  dialogs: ReactNode;
}

export interface FirstRunSlots {
  useConnect?: () => FirstRunConnect;
}

const NOTHING: FirstRunConnect = { list: [], connect: () => {}, signIn: null, dialogs: null };
const slots: FirstRunSlots = {};

export function fillFirstRunSlots(pieces: FirstRunSlots): void {
  Object.assign(slots, pieces);
}

/** The connect piece; filled once before the first render, so the hook called is always the same. */
export const useFirstRunConnect = (): FirstRunConnect => (slots.useConnect ?? (() => NOTHING))();
