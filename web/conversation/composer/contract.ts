// What the chat page and the composer promise each other: the page sends and stops, the
// composer turns what the user types and attaches into those calls. The page holds a
// `ComposerHandle` through a ref to put text back (run_active, Arrow Up) or park it.

import type { ApprovalMode } from "../../core/schemas/autoAllow";
import type { ParkReason } from "../gate/logic";
import type { Learning } from "./handoff";

export type ModelTier = "smart" | "fast";

/** An uploaded attachment as the page puts it on the user row and the send. */
export interface ComposerFile {
  id: string;
  name: string;
  mime: string;
  size: number;
  /** A local object URL for images (shown only in <img>). */
  preview?: string;
}

export interface SendOptions {
  /** Chosen before the chat existed; applied once it is created. */
  approvalMode?: ApprovalMode;
  modelTier?: ModelTier;
  /** Ctrl/Cmd+Enter or "Send now" while a turn runs. */
  now?: boolean;
  /** Reused when a lost send is sent again, so the service sees it once. */
  idemKey?: string;
  /** Continuing into a new chat with this title. */
  title?: string;
  /** The reasoning switch: "medium" when on, else "low". */
  thinking?: "medium" | "low";
}

export type SendFn = (text: string, files: ComposerFile[], options?: SendOptions) => void | Promise<void>;

export interface ComposerHandle {
  focus(): void;
  /** Replaces the text, caret at the end. */
  setText(text: string): void;
  getText(): string;
  addFiles(files: File[]): void;
  /** Opens the file picker ("attach" starters). */
  pickFiles(): void;
  park(text: string, reason: ParkReason, chatId: string | null): void;
}

export interface ComposerProps {
  /** The open chat, or null before the first send creates one. */
  chatId: string | null;
  /** A turn runs: Enter queues a steer, the button stops. */
  streaming: boolean;
  send: SendFn;
  stop: () => void;
  /** The chat's last user message, for Arrow Up in an empty box. */
  lastUserText?: string | null;
  /** A follow-up suggestion: the placeholder, and Tab fills it in. */
  suggestion?: string | null;
  /** Bumped at each "context.usage" event of the chat's stream, so the context meter reads again. */
  usageTick?: number;
  /** The stream says a compaction runs (true) or ended (false); null: as the last reading says. */
  compacting?: boolean | null;
  /** Learning parameters handed over through the address, for the chat's learning context. */
  onLearning?: (learning: Learning) => void;
  /** The chat's approval mode in effect, as the mode pill shows it (null until known). */
  onMode?: (mode: ApprovalMode | null) => void;
  /** The text box took the keyboard focus. */
  onFocus?: () => void;
  /** Helper-target mode: what is sent goes to this helper of a multi-agent run. */
  helperTarget?: HelperTarget | null;
  /** Moves the focus into the list of helpers below the composer; false when none is shown. */
  onHelperList?: () => boolean;
}

/** The helper the composer writes to in helper-target mode. */
export interface HelperTarget {
  name: string;
  /** The helper finished: the composer says so; a note sent anyway is answered by the service. */
  finished: boolean;
  steer(text: string): void;
  leave(): void;
}
