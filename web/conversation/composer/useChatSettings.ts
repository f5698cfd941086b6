// The chat's approval mode and model as the composer's pills hold them: read when the chat opens,
// picks shown at once and sent in order, and picks made before the chat existed held as pending
// and applied once it does.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { isPlainObject } from "../../core/guards";
import type { ApprovalMode } from "../../core/schemas/autoAllow";
import type { ModelTier } from "./contract";
import { lastKnownMode, ModeSequencer, parseModeState, picked, rememberMode, type ModeView } from "./approval";

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

export interface ApprovalModeHook extends ModeView {
  /** A mode chosen before the chat exists, for the first send. */
  pending: ApprovalMode | null;
  pick(mode: ApprovalMode | null): void;
}

export function useApprovalMode(
  client: AmbrelClient,
  chatId: string | null,
  subscribe: ((kind: string, fn: (body: unknown) => void) => () => void) | null,
  onError: (text: string) => void,
): ApprovalModeHook {
  const [view, setView] = useState<ModeView>(() => ({ state: chatId ? lastKnownMode(chatId) : null, busy: false }));
  const [pending, setPending] = useState<ApprovalMode | null>(null);
  const seq = useRef<ModeSequencer | null>(null);
  const report = useRef(onError);
  useEffect(() => {
    report.current = onError;
  });

  useEffect(() => {
    let live = true;
    const sequencer = new ModeSequencer(
      chatId ? lastKnownMode(chatId) : null,
      (mode) => client.setSessionApprovalMode(chatId!, mode as string),
      (next, err) => {
        if (!live) return;
        if (chatId && next.state && !next.busy) rememberMode(chatId, next.state);
        setView(next);
        if (err !== undefined) report.current(errorText(err));
      },
    );
    seq.current = sequencer;
    setView(sequencer.current);
    const load = () =>
      client.approvalState(chatId).then(
        (answer) => {
          const state = parseModeState(answer);
          if (live && state) sequencer.loaded(state);
        },
        () => {},
      );
    void load();
    const onVisible = () => {
      if (document.visibilityState === "visible") void load();
    };
    document.addEventListener("visibilitychange", onVisible);
    const off = subscribe?.("session.approval_mode", (body) => {
      if (!chatId || (isPlainObject(body) && body.sessionId === chatId)) void load();
    });
    return () => {
      live = false;
      document.removeEventListener("visibilitychange", onVisible);
      off?.();
    };
  }, [client, chatId, subscribe]);

  // A pick held before the chat existed goes with the first send (as `pending`); once the chat
  // exists it shows as the chat's mode without being sent a second time.
  const held = useRef<ApprovalMode | null>(null);
  useEffect(() => {
    if (chatId && held.current) {
      const mode = held.current;
      held.current = null;
      setPending(null);
      seq.current?.expect(mode);
    }
  }, [chatId]);

  const pick = useCallback(
    (mode: ApprovalMode | null) => {
      if (!chatId) {
        held.current = mode;
        setPending(mode);
        setView((v) => ({ state: v.state ? picked(v.state, mode) : v.state, busy: false }));
        return;
      }
      void seq.current?.pick(mode);
    },
    [chatId],
  );

  return { ...view, pending, pick };
}

export interface ModelState {
  choice: ModelTier | null;
  effective: string | null;
  fallback: string | null;
  tiers: ModelTier[];
  /** The model offers a longer-thinking switch. */
  reasoning: boolean;
}

const TIERS: readonly ModelTier[] = ["smart", "fast"];
const isTier = (v: unknown): v is ModelTier => typeof v === "string" && (TIERS as readonly string[]).includes(v);

export function parseModel(answer: unknown): ModelState | null {
  if (!isPlainObject(answer)) return null;
  const list = Array.isArray(answer.tiers) ? answer.tiers : Array.isArray(answer.available) ? answer.available : [];
  return {
    choice: isTier(answer.choice) ? answer.choice : null,
    effective: typeof answer.effective === "string" ? answer.effective : null,
    fallback: typeof answer.default === "string" ? answer.default : null,
    tiers: list.filter(isTier),
    reasoning: answer.reasoning === true,
  };
}

export interface ModelHook {
  state: ModelState | null;
  pending: ModelTier | null;
  pick(tier: ModelTier | null): void;
}

export function useModel(client: AmbrelClient, chatId: string | null, onError: (text: string) => void): ModelHook {
  const [state, setState] = useState<ModelState | null>(null);
  const [pending, setPending] = useState<ModelTier | null>(null);
  const held = useRef<ModelTier | null>(null);
  const report = useRef(onError);
  useEffect(() => {
    report.current = onError;
  });

  const apply = useCallback(
    (chat: string, tier: ModelTier | null, before: ModelState | null) => {
      setState((s) => (s ? { ...s, choice: tier } : s));
      client.setSessionModel(chat, tier ?? "").then(
        (answer) => {
          const next = parseModel(answer);
          if (next) setState((s) => ({ ...next, tiers: next.tiers.length ? next.tiers : (s?.tiers ?? []) }));
        },
        (err: unknown) => {
          setState(before);
          report.current(errorText(err));
        },
      );
    },
    [client],
  );

  useEffect(() => {
    let live = true;
    client.sessionModel(chatId).then(
      (answer) => {
        if (!live) return;
        const read = parseModel(answer);
        setState(read);
        if (chatId && held.current !== null) {
          const tier = held.current;
          held.current = null;
          setPending(null);
          apply(chatId, tier, read);
        }
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client, chatId, apply]);

  const pick = useCallback(
    (tier: ModelTier | null) => {
      if (!chatId) {
        held.current = tier;
        setPending(tier);
        setState((s) => (s ? { ...s, choice: tier } : s));
        return;
      }
      apply(chatId, tier, state);
    },
    [chatId, apply, state],
  );

  return { state, pending, pick };
}

export const THINKING_KEY = "quarn.thinking";

export function readThinking(storage: Pick<Storage, "getItem"> | null): boolean {
  try {
    return storage?.getItem(THINKING_KEY) === "on";
  } catch {
    return false;
  }
}

export function useThinking(): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readThinking(typeof localStorage === "undefined" ? null : localStorage));
  const set = useCallback((next: boolean) => {
    setOn(next);
    try {
      localStorage.setItem(THINKING_KEY, next ? "on" : "off");
    } catch {
      // Storage refused: the switch holds for this page only.
    }
  }, []);
  return [on, set];
}
