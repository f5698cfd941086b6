// Study cards load through one cache shared by every card on the page, so a reply drawn again
// (or two cards of one quiz) asks the service once.

import { useEffect, useState } from "react";
import { promiseCache } from "../../conversation";
import type { EduApi } from "../edu-api";
import { useEduApi } from "../use-edu";

export const cardCache = promiseCache<unknown>(200);

/** The cache key of a card: quiz and test cards share the quiz's. */
export const cardKey = (kind: string, id: string) => (kind === "test" ? "quiz" : kind) + ":" + id;

interface Loaded<T> {
  key: string;
  /** Which draw of the card the answer is for. */
  round: number;
  data?: T;
  error?: unknown;
}

export interface CardData<T> {
  api: EduApi | null;
  data: T | null;
  error: unknown;
}

/** Loads a card's data by key; an answer for an older key (or an older draw) is dropped. */
export function useCardData<T>(key: string, round: number, load: (api: EduApi) => Promise<T>): CardData<T> {
  const api = useEduApi();
  const [state, setState] = useState<Loaded<T> | null>(null);
  useEffect(() => {
    if (!api) return;
    let live = true;
    (cardCache.get(key, () => load(api)) as Promise<T>).then(
      (data) => live && setState({ key, round, data }),
      (error: unknown) => live && setState({ key, round, error }),
    );
    return () => {
      live = false;
    };
    // The loader is fixed by the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [api, key, round]);
  const own = state && state.key === key && state.round === round ? state : null;
  return { api, data: own?.data ?? null, error: own?.error ?? null };
}
