// The question view's rules, apart from the drawing: when a value counts as an answer, the
// shared shuffled order of an ordering question, which state each choice shows, and the keys.

import { resolveChoice, type CheckResult } from "../../content/math";
import { textSeededRandom } from "../study/seeded";
import type { Question } from "../types";

export type ChoiceState = "idle" | "selected" | "correct" | "wrong" | "missed";

/** Whether a value is an answer to submit for this question. */
export function isAnswered(question: Pick<Question, "kind">, value: unknown): boolean {
  if (value === undefined || value === null) return false;
  switch (question.kind) {
    case "truefalse":
      return typeof value === "boolean" || value === "true" || value === "false";
    case "multi":
    case "order":
      return Array.isArray(value) && value.length > 0;
    default:
      return Array.isArray(value) ? value.length > 0 : String(value).trim() !== "";
  }
}

/** The ids shuffled the same way on every device (Fisher–Yates over a random fixed by the question); never as given for two or more. */
export function initialOrder(questionId: string, ids: readonly string[]): string[] {
  const order = [...ids];
  for (let i = order.length - 1; i > 0; i--) {
    const j = Math.floor(textSeededRandom(questionId + ":" + i) * (i + 1));
    [order[i], order[j]] = [order[j]!, order[i]!];
  }
  if (order.length >= 2 && order.every((id, i) => id === ids[i])) order.push(order.shift()!);
  return order;
}

/** The choice ids the key expects: from the key when the player has it, else from the result's expected text. */
export function expectedChoices(question: Question, result: CheckResult | null | undefined): string[] {
  const choices = question.choices ?? [];
  if (question.answer !== undefined && question.answer !== null) {
    const list = Array.isArray(question.answer) ? question.answer : [question.answer];
    return list.map((a) => resolveChoice(question, a)).filter((id) => choices.some((c) => c.id === id));
  }
  if (!result?.expected) return [];
  const parts = question.kind === "order" ? result.expected.split(" → ") : question.kind === "multi" ? result.expected.split(", ") : [result.expected];
  const wanted = parts.map((p) => p.trim());
  return choices.filter((c) => wanted.includes(c.md.trim())).map((c) => c.id);
}

const chosenIds = (value: unknown): string[] => (Array.isArray(value) ? value.map(String) : value === undefined || value === null || value === "" ? [] : [String(value)]);

/** What each choice of a multiple-choice or select-all question shows. */
export function choiceStates(question: Question, value: unknown, result: CheckResult | null | undefined): Record<string, ChoiceState> {
  const chosen = new Set(chosenIds(value));
  const states: Record<string, ChoiceState> = {};
  const expected = result ? new Set(expectedChoices(question, result)) : null;
  for (const c of question.choices ?? []) {
    if (!expected) states[c.id] = chosen.has(c.id) ? "selected" : "idle";
    else if (chosen.has(c.id)) states[c.id] = expected.has(c.id) || (question.kind === "mcq" && result!.correct) ? "correct" : "wrong";
    else states[c.id] = expected.has(c.id) ? "missed" : "idle";
  }
  return states;
}

/** Whether each position of an ordering answer is right. */
export function orderStates(question: Question, value: readonly string[], result: CheckResult): boolean[] {
  const key = Array.isArray(question.answer) ? question.answer.map((a) => resolveChoice(question, a)) : null;
  return value.map((id, i) => (key ? key[i] === id : result.correct));
}

export type QuestionKey = { truefalse: boolean } | { choice: number } | null;

/** What a key press picks: T/1 and F/2 for true or false; 1–9 or a–z for a choice by position. */
export function questionKey(kind: string, key: string, choices: number): QuestionKey {
  const k = key.toLowerCase();
  if (kind === "truefalse") {
    if (k === "t" || k === "1") return { truefalse: true };
    if (k === "f" || k === "2") return { truefalse: false };
    return null;
  }
  if (kind !== "mcq" && kind !== "multi") return null;
  let index = -1;
  if (/^[1-9]$/.test(k)) index = Number(k) - 1;
  else if (/^[a-z]$/.test(k)) index = k.charCodeAt(0) - 97;
  return index >= 0 && index < choices ? { choice: index } : null;
}

/** A choice's letter by position: A, B, C … */
export const choiceLetter = (index: number): string => String.fromCharCode(65 + index);
