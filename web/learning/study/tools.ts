// The learning tools' tokens: name, glyph and colour tone of each, and the tool of an item kind.

import type { LearnGlyphName } from "../../kit/icons";
import styles from "./tools.module.css";

export type ToolTone = "notes" | "cards" | "quiz" | "plan" | "tutor" | "grade" | "capture";
export type ToolKey = "notes" | "cards" | "quiz" | "test" | "plan" | "tutor" | "grade" | "capture";

export interface ToolToken {
  key: ToolKey;
  label: string;
  glyph: LearnGlyphName;
  tone: ToolTone;
}

export const TOOLS: Readonly<Record<ToolKey, ToolToken>> = {
  notes: { key: "notes", label: "Notes", glyph: "notes", tone: "notes" },
  cards: { key: "cards", label: "Flashcards", glyph: "cards", tone: "cards" },
  quiz: { key: "quiz", label: "Quizzes", glyph: "quiz", tone: "quiz" },
  test: { key: "test", label: "Tests", glyph: "test", tone: "quiz" },
  plan: { key: "plan", label: "Plan", glyph: "plan", tone: "plan" },
  tutor: { key: "tutor", label: "Chat", glyph: "tutor", tone: "tutor" },
  grade: { key: "grade", label: "Grading", glyph: "grade", tone: "grade" },
  capture: { key: "capture", label: "Capture", glyph: "camera", tone: "capture" },
};

const BY_KIND: Record<string, ToolKey> = { deck: "cards", quiz: "quiz", test: "test", notes: "notes", plan: "plan", assignment: "grade", batch: "grade" };

/** The tool an item kind belongs to; sets and anything else are the tutor's. */
export function toolFor(kind: string): ToolToken {
  return TOOLS[BY_KIND[kind] ?? "tutor"];
}

export const isToolKey = (v: unknown): v is ToolKey => typeof v === "string" && Object.hasOwn(TOOLS, v);

export interface ToneClasses {
  soft: string;
  tile: string;
  fg: string;
  ring: string;
  fill: string;
}

/** The five style classes of a tone. */
export function toneClasses(tone: ToolTone): ToneClasses {
  return {
    soft: styles[`bg-tool-${tone}-soft`] ?? "",
    tile: styles[`bg-tool-${tone}-tile`] ?? "",
    fg: styles[`text-tool-${tone}`] ?? "",
    ring: styles[`ring-tool-${tone}`] ?? "",
    fill: styles[`fill-tool-${tone}`] ?? "",
  };
}
