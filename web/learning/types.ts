// The records the study tools show: questions of the eight kinds and flash cards.

import type { QuestionKind } from "../content/math";

export interface SourceRef {
  sourceId?: string;
  page?: number | null;
  quote?: string | null;
  /** The source's title, when the service names it. */
  title?: string | null;
}

export interface Choice {
  id: string;
  md: string;
}

export interface Question {
  id: string;
  kind: QuestionKind | string;
  prompt_md: string;
  choices?: Choice[];
  /** Absent when the key is hidden from the player. */
  answer?: unknown;
  accept?: unknown;
  unit?: string;
  points?: number;
  topic?: string;
  source?: SourceRef | null;
  explanation_md?: string;
}

export type CardKind = "basic" | "cloze" | "mcq" | "image";

export interface Card {
  id: string;
  kind: CardKind | string;
  front_md: string;
  back_md: string;
  choices?: Choice[];
  tags?: string[];
  source?: SourceRef | null;
  suspended?: boolean;
}
