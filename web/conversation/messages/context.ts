// What the surrounding view provides to the rows: the chat and its client, the computer its
// commands run on, a waiting text for one row's running commands, and the card and ask lookup.

import { createContext, useContext } from "react";
import type { ChangeRecord } from "../../core/client";
import type { CardRecord } from "../../core/schemas/cards";
import type { RowAttachment } from "../chat-model";
import type { UndoApi } from "./undo";

export interface RowServices extends UndoApi {
  chatId: string | null;
  sessionChanges(chat: string): Promise<ChangeRecord[]>;
  changeDiff(chat: string, change: string, path: string): Promise<unknown>;
  toolOutput(ref: { sessionId: string; messageId: string }): Promise<string>;
  /** Whether the chat's turn is running (undo waits for it). */
  busy: boolean;
  /** Opens an in-app path ("/app/devices"). */
  navigate(path: string): void;
  /** The thumbnail of an image file (null when it has none); absent where files are not shown. */
  thumbnail?(fileId: string): Promise<Blob | null>;
  /** Opens an attached file. */
  openFile?(file: RowAttachment): void;
  /** Pins a step to the chat's side panel; absent where there is none. */
  pin?(callId: string): void;
  /** Opens the side panel's section of a step (the browser replay, or Activity) at that step. */
  focus?(callId: string): void;
}

export const RowServicesContext = createContext<RowServices | null>(null);
export const useRowServices = () => useContext(RowServicesContext);

/** While set, the row's running terminal steps show this instead of "Running". */
export const TranscriptContext = createContext<string | null>(null);

/** The computer the chat's commands run on. */
export interface ToolOutputComputer {
  name: string;
  os: string;
}
export const ToolOutputContext = createContext<ToolOutputComputer | null>(null);

export interface CardsContextValue {
  send(text: string): boolean;
  busy: boolean;
  pending: ReadonlyMap<string, number>;
  markPending(card: string, version: number): void;
}
export const CardsContext = createContext<CardsContextValue | null>(null);
export const useCardsContext = () => useContext(CardsContext);

/** Agent cards and connection asks of the chat, by the call that shows them. */
export interface MessageLookup {
  cardOfCall: ReadonlyMap<string, string>;
  /** The card records by the call that showed each. */
  cardByCall: ReadonlyMap<string, CardRecord>;
  /** Calls that changed a card shown elsewhere; their steps are not listed. */
  hiddenCalls: ReadonlySet<string>;
  askOfCall: ReadonlyMap<string, { ask: unknown; latest: boolean; lastTurn: boolean; laterUser: boolean; at: number | null }>;
}
const EMPTY: MessageLookup = { cardOfCall: new Map(), cardByCall: new Map(), hiddenCalls: new Set(), askOfCall: new Map() };
export const MessageContext = createContext<MessageLookup>(EMPTY);
export const useMessageContext = () => useContext(MessageContext);
