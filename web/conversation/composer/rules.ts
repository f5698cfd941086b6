// When the composer may send, what it says when it may not, what the button shows and what a
// key in the text area does. Pure, so the rules read in one place and the tests hit them.

import type { ItemStatus } from "./drafts";

/** The send look stays this long after a send, so the button does not flip to "stop" at once. */
export const SEND_HOLD_MS = 1_200;

export interface SendState {
  text: string;
  items: readonly { status: ItemStatus }[];
  streaming: boolean;
}

/** Why nothing can go out now (a key of app.chat.composer), or null when it can. */
export type Blocked = "uploading" | "waking" | "failedFiles" | "filesWhileBusy" | "empty";

export function blockedBy({ text, items, streaming }: SendState, instanceRunning = true): Blocked | null {
  if (items.some((i) => i.status === "error")) return "failedFiles";
  if (items.some((i) => i.status === "uploading")) return instanceRunning ? "uploading" : "waking";
  if (streaming && items.length > 0) return "filesWhileBusy";
  if (text.trim() === "" && items.length === 0) return "empty";
  return null;
}

export const canSend = (state: SendState): boolean => blockedBy(state) === null;

/** The button: "stop" only while a turn runs with nothing typed, and not during the hold after a send. */
export function buttonLook({ streaming, text, holding }: { streaming: boolean; text: string; holding: boolean }): "send" | "stop" {
  return !holding && streaming && text.trim() === "" ? "stop" : "send";
}

export type KeyAction = "send" | "sendNow" | "stop" | "suggest" | "recall" | "helpers" | "leaveHelper" | null;

export interface KeyInput {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  /** An input method is composing a word (isComposing, or the legacy key code 229). */
  composing: boolean;
}

export interface KeyContext {
  empty: boolean;
  streaming: boolean;
  hasSuggestion: boolean;
  hasLastMessage: boolean;
  /** Helper agents are listed below the composer. */
  hasHelpers?: boolean;
  /** The box writes to one helper. */
  helperTarget?: boolean;
}

/** What a key in the text area does; null leaves it to the text area (Shift+Enter: a new line). */
export function keyAction(k: KeyInput, c: KeyContext): KeyAction {
  const plain = !k.shiftKey && !k.ctrlKey && !k.metaKey && !k.altKey;
  switch (k.key) {
    case "Enter":
      if (k.composing || k.shiftKey) return null;
      return (k.ctrlKey || k.metaKey) && c.streaming ? "sendNow" : "send";
    case "Escape":
      if (k.composing) return null;
      if (c.helperTarget && c.empty) return "leaveHelper";
      return c.streaming ? "stop" : null;
    case "Tab":
      return plain && c.empty && !c.streaming && c.hasSuggestion ? "suggest" : null;
    case "ArrowUp":
      return plain && !k.composing && c.empty && c.hasLastMessage && !c.helperTarget ? "recall" : null;
    case "ArrowDown":
      return plain && !k.composing && c.empty && c.hasHelpers ? "helpers" : null;
    default:
      return null;
  }
}

/** A key that types a character, for focusing the box when nothing else has the focus. */
export function isPrintable(k: Pick<KeyInput, "key" | "ctrlKey" | "metaKey" | "altKey">): boolean {
  return !k.ctrlKey && !k.metaKey && !k.altKey && [...k.key].length === 1;
}

/** Apple systems write the "send now" key as ⌘↩. */
export const isApple = (platform: string): boolean => /mac|iphone|ipad|ipod/i.test(platform);

/** A height for the text area: its content, at least 44 px, at most 40 % of the window or 360 px. */
export function boxHeight(content: number, windowHeight: number): number {
  return Math.max(44, Math.min(content, Math.min(windowHeight * 0.4, 360)));
}
