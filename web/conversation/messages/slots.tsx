// Pieces of other features that the rows draw, filled by web/app when it starts (the rows know
// them only by these names). An unfilled slot draws nothing, so a row never waits on a feature
// that is not there.

import type { ComponentType, ReactNode } from "react";
import type { AmbrelClient } from "../../core/client";
import type { ApprovalCard, ChatMessage, ToolCall } from "../chat-model";
import type { ApprovalChoice } from "../../core/live";
import type { HelperTarget } from "../composer/contract";

/** A card's answer countdown: the hook that follows the card and the badge that shows it. */
export interface AnswerTimerPiece {
  useTimer(id: string | null, active: boolean): { ref: (node: Element | null) => void; view: unknown };
  Badge: ComponentType<{ view: unknown }>;
}

/** Where the chat's payments show: after a row's segment (null: at the row's end), and after the last row. */
export interface PaymentPlacement {
  byRow: ReadonlyMap<string, readonly { id: string; slot: number | null }[]>;
  trailing: readonly string[];
}

const NO_PAYMENTS: PaymentPlacement = { byRow: new Map(), trailing: [] };

/** What the open chat shows of the helper agents of its multi-agent runs. */
export interface ChatHelpers {
  /** An event of the chat's stream for its runs' helpers. */
  event(chatId: string, kind: string, payload: unknown): void;
  /** The chat's turn ended: the runs are read again. */
  runEnded(chatId: string): void;
  /** The helpers' questions to the user, after the rows. */
  questions: ReactNode;
  /** The helpers of the chat's teams, below the composer. */
  list: ReactNode;
  /** The own chat of the helper in focus, over the rows. */
  layer: ReactNode;
  /** The helper the composer writes to, or null. */
  target: HelperTarget | null;
  /** Moves the keyboard focus into the helper list; false when none is shown. */
  focusList: (() => boolean) | undefined;
  /** A helper's question or approval waits for the user. */
  asking: boolean;
}

const NO_HELPERS: ChatHelpers = { event: () => {}, runEnded: () => {}, questions: null, list: null, layer: null, target: null, focusList: undefined, asking: false };

/** The chat's live screens: `asking` is true while a question or approval waits for the user. */
export interface LivePaneSlotProps {
  client: AmbrelClient;
  chatId: string | null;
  running: boolean;
  asking: boolean;
}

/** The call a run card stands in for: its id, tool, turn and start (to tie a run to it by time). */
export interface RunCardSlotProps {
  callId: string;
  name: string;
  turnId: string;
  at: number;
  fallback: ReactNode;
}

export interface RowSlots {
  /** The chat's approval answer timer. */
  answerTimer: AnswerTimerPiece;
  /** A payment placed at a row. */
  payment: ComponentType<{ id: string }>;
  /** A hook: where the open chat's payments show among its rows. */
  usePaymentPlacement: (rows: readonly ChatMessage[], chatId: string | null) => PaymentPlacement;
  /** The chat's answer timer around its rows (the cards' countdowns come from it). */
  answerTimerScope: ComponentType<{ client: AmbrelClient; sessionId: string | null; children: ReactNode }>;
  /** The chat's on/off setting of its answer timer. */
  answerTimerSetting: ComponentType<{ client: AmbrelClient; sessionId: string }>;
  /** The files a reply's text refers to, under it. */
  fileRefs: ComponentType<{ text: string }>;
  /** The agent's card shown by a call, in the call's place. */
  agentCard: ComponentType<{ callId: string }>;
  /** The cards of a turn's information tools (weather, maps, listings), under its text. */
  integrationCards: ComponentType<{ calls: readonly ToolCall[] }>;
  /** The card of the multi-agent run a call started (nothing until the run is known). */
  runCard: ComponentType<RunCardSlotProps>;
  /** A hook: the status line's words for a run-starting call whose run is over (null while it works). */
  useRunCallEnded: (callId: string | null) => string | null;
  /**
   * A hook: the open chat's helpers (`focusComposer` puts the focus back into the box; `lastAskedAt`
   * is when the user last wrote in the chat, so a team that finished before it leaves the composer).
   */
  useChatHelpers: (client: AmbrelClient, chatId: string | null, focusComposer: () => void, lastAskedAt?: number | null) => ChatHelpers;
  /** The chat's live screens of the user's devices (lazy; nothing where the service has none). */
  livePane: ComponentType<LivePaneSlotProps>;
  /** The live cards of a turn's calendar, to-do, automation and agent steps. */
  timeCards: ComponentType<{ calls: readonly ToolCall[] }>;
  /** The cards of a turn's coding steps: delegations, a coding agent's requests, its steps. */
  codingCards: ComponentType<{ calls: readonly ToolCall[] }>;
  /** An opened time step; `fallback` is its plain view. */
  timeDetail: ComponentType<{ call: ToolCall; fallback: ReactNode }>;
  /** The composer's sheet that takes photos from a phone by QR code, handing them over as files; none hides "Use phone camera". */
  phoneCapture: ComponentType<{ open: boolean; onClose: () => void; onFiles: (files: File[]) => void }> | null;
  /** A coding agent's request to run something, answered in its own card; `fallback` is the plain card. */
  codingApproval: ComponentType<{ card: ApprovalCard; onAnswer: ApprovalAnswer; fallback: ReactNode }>;
  /** The chat header's project chip: the coding project the chat works in, or a new chat will join. */
  projectChip: ComponentType<{ sessionId: string | null }>;
  /** "Watch" / "View" on the turn's latest browser step, "Watch live" on a computer step. */
  watchStep: ComponentType<{ call: ToolCall; kind: "browser" | "computer" }>;
  /** Opens the chat's live screens on one of the user's computers (its id and name). */
  watchDevice: (device: { id: string; name: string }) => void;
  /**
   * A hook: the screenshots of the computer-use steps among `calls` that name their picture by a
   * path or file (call id -> object URL once loaded); while `streaming`, only the newest.
   */
  useComputerScreens: (calls: readonly ToolCall[], streaming: boolean) => ReadonlyMap<string, { url: string | null }>;
  /** The picker that brings work in from a learning management system to grade (it opens the grading itself). */
  lmsPicker: ComponentType<{ open: boolean; onClose: () => void }>;
}

/** How a row's approval card answers: the choice, whether it widens Auto, and a reason for a refusal. */
export type ApprovalAnswer = (card: ApprovalCard, choice: ApprovalChoice, auto?: boolean, reason?: string) => void;

const noTimer = { ref: () => {}, view: null };
const NO_SCREENS: ReadonlyMap<string, { url: string | null }> = new Map();

const slots: RowSlots = {
  answerTimer: { useTimer: () => noTimer, Badge: () => null },
  payment: () => null,
  usePaymentPlacement: () => NO_PAYMENTS,
  answerTimerScope: ({ children }) => children,
  answerTimerSetting: () => null,
  fileRefs: () => null,
  agentCard: () => null,
  integrationCards: () => null,
  runCard: ({ fallback }) => fallback,
  useRunCallEnded: () => null,
  useChatHelpers: () => NO_HELPERS,
  livePane: () => null,
  timeCards: () => null,
  codingCards: () => null,
  timeDetail: ({ fallback }) => fallback,
  phoneCapture: null,
  codingApproval: ({ fallback }) => fallback,
  projectChip: () => null,
  watchStep: () => null,
  watchDevice: () => {},
  useComputerScreens: () => NO_SCREENS,
  lmsPicker: () => null,
};

/** Fills the named slots; called once, before the first row renders (hooks must not change). */
export function fillRowSlots(pieces: Partial<RowSlots>): void {
  Object.assign(slots, pieces);
}

/** An answer timer whose view type the rows need not know. */
export function answerTimerPiece<V>(useTimer: (id: string | null, active: boolean) => { ref: (node: Element | null) => void; view: V | null }, Badge: ComponentType<{ view: V | null }>): AnswerTimerPiece {
  return { useTimer, Badge: Badge as ComponentType<{ view: unknown }> };
}

export const rowSlots = (): Readonly<RowSlots> => slots;
