// A chat's approval mode as the composer's pill shows it: the last known state per chat, picks
// shown at once, and answers put in order so that a later pick wins over an earlier one that
// answers late. A failed pick goes back to the last confirmed state.

import { isPlainObject } from "../../core/guards";
import { APPROVAL_MODE_VALUES, type ApprovalMode } from "../../core/schemas/autoAllow";

export interface ModeState {
  defaultMode: ApprovalMode;
  sessionMode: ApprovalMode | null;
  effective: ApprovalMode;
}

const isMode = (v: unknown): v is ApprovalMode => typeof v === "string" && (APPROVAL_MODE_VALUES as readonly string[]).includes(v);

/** The service's answer read as a state; null when it is not one. */
export function parseModeState(answer: unknown): ModeState | null {
  if (!isPlainObject(answer)) return null;
  const defaultMode = isMode(answer.defaultMode) ? answer.defaultMode : isMode(answer.reviewMode) ? answer.reviewMode : null;
  if (!defaultMode) return null;
  const sessionMode = isMode(answer.sessionMode) ? answer.sessionMode : null;
  return { defaultMode, sessionMode, effective: sessionMode ?? defaultMode };
}

/** The state after picking `mode`: the default clears the chat's own mode. */
export function picked(state: ModeState, mode: ApprovalMode | null): ModeState {
  const sessionMode = mode === null || mode === state.defaultMode ? null : mode;
  return { ...state, sessionMode, effective: sessionMode ?? state.defaultMode };
}

/** The last known state of each chat, for this page's lifetime. */
const known = new Map<string, ModeState>();
export const lastKnownMode = (chat: string): ModeState | null => known.get(chat) ?? null;
export const rememberMode = (chat: string, state: ModeState): void => void known.set(chat, state);

export interface ModeView {
  state: ModeState | null;
  busy: boolean;
}

/**
 * Orders the picks of one chat's pill. `pick` shows the pick at once and resolves to the view
 * once its answer is in; an answer of an older pick that arrives after a newer pick started
 * changes nothing, and on failure the last confirmed state returns.
 */
export class ModeSequencer {
  private seq = 0;
  private confirmed: ModeState | null;
  private expected: ApprovalMode | null | undefined = undefined;
  private view: ModeView;

  constructor(
    initial: ModeState | null,
    private readonly apply: (mode: ApprovalMode | null) => Promise<unknown>,
    private readonly onChange: (view: ModeView, error?: unknown) => void,
  ) {
    this.confirmed = initial;
    this.view = { state: initial, busy: false };
  }

  get current(): ModeView {
    return this.view;
  }

  /** A fresh reading from the service (not while a pick is on its way). */
  loaded(state: ModeState): void {
    this.confirmed = state;
    const expected = this.expected;
    this.expected = undefined;
    // A reading made before the expected mode reached the service: the pick still shows.
    const shown = expected !== undefined && state.sessionMode !== picked(state, expected).sessionMode ? picked(state, expected) : state;
    if (!this.view.busy) this.set({ state: shown, busy: false });
  }

  /**
   * A pick made before the chat existed, which the chat's first send applies: it is not sent
   * again, and the next reading, which may predate it, does not hide it.
   */
  expect(mode: ApprovalMode | null): void {
    this.expected = mode;
    const base = this.view.state ?? this.confirmed;
    if (base) this.set({ state: picked(base, mode), busy: false });
  }

  async pick(mode: ApprovalMode | null): Promise<void> {
    this.expected = undefined;
    const base = this.view.state ?? this.confirmed;
    if (!base) return;
    const next = picked(base, mode);
    const mine = ++this.seq;
    this.set({ state: next, busy: true });
    try {
      const answer = await this.apply(next.sessionMode);
      if (mine !== this.seq) return;
      this.confirmed = parseModeState(answer) ?? next;
      this.set({ state: this.confirmed, busy: false });
    } catch (err) {
      if (mine !== this.seq) return;
      this.set({ state: this.confirmed, busy: false }, err);
    }
  }

  private set(view: ModeView, error?: unknown): void {
    this.view = view;
    this.onChange(view, error);
  }
}
