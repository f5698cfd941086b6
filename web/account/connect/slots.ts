// Pieces of the connections page that other features build: the app puts them here before the
// signed-in app first renders, so this feature imports none of them.

import type { ComponentType } from "react";

export interface ConnectionsSlots {
  /** The coding agents' subscriptions, given the page's search terms; draws nothing when none match. */
  subscriptions?: ComponentType<{ terms: readonly string[] }>;
}

const slots: ConnectionsSlots = {};

export function fillConnectionsSlots(pieces: ConnectionsSlots): void {
  Object.assign(slots, pieces);
}

export const connectionsSlot = <K extends keyof ConnectionsSlots>(name: K): ConnectionsSlots[K] => slots[name];
