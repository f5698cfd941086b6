// What the parts of one rendered text know about it.
import { createContext, useContext, type RefObject } from "react";

export interface MessageOptions {
  /** Element id prefix of this message (footnotes, anchors). */
  prefix: string;
  /** Documents: no product links, no media, no reply extras; web images are not loaded. */
  document: boolean;
  /** Product links render as cards; false renders them as text. */
  cards: boolean;
  /** Study links inside sentences become cards too. */
  blocks: boolean;
  /** The rendered message, for in-message anchors and the image viewer. */
  container: RefObject<HTMLDivElement | null>;
  /** Names of the files the reply links, for page citations. */
  fileNames: ReadonlyMap<string, string>;
  /** The reply's one PDF and the figures and tables it mentions ("Figure 2"), for its paper card. */
  paper?: { id: string; mentions: string[] } | null;
}

export const MessageContext = createContext<MessageOptions>({
  prefix: "m-",
  document: false,
  cards: true,
  blocks: false,
  container: { current: null },
  fileNames: new Map(),
});

export interface BlockOptions {
  /** Line within the block of a fence the streaming reply has not closed yet. */
  openFenceLine: number | null;
  streaming: boolean;
}

export const BlockContext = createContext<BlockOptions>({ openFenceLine: null, streaming: false });

export const useMessage = () => useContext(MessageContext);
export const useBlock = () => useContext(BlockContext);

export interface LongTable {
  head: string[];
  /** Every body row as plain text, in the order received. */
  rows: string[][];
  numeric: boolean[];
  /** Row indices in the order shown; the parsed rows are the first `limit` of them. */
  order: number[];
  sort: import("./table").SortState | null;
  setSort: (update: (s: import("./table").SortState | null) => import("./table").SortState | null) => void;
  limit: number;
  showMore: () => void;
}

/** Set around a long table whose shown rows alone were parsed. */
export const LongTableContext = createContext<LongTable | null>(null);
