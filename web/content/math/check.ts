// Scoring quiz answers in the page, without asking the service: eight kinds of question, partial
// credit where it makes sense, and short answers that do not match handed to a judge.
import { mathListEquivalent } from "./equivalence";
import { approxEqual, normalizeText, parseNumber, sameText, sameUnit } from "./numbers";
import { englishText, type Say } from "./say";

export type QuestionKind = "mcq" | "multi" | "truefalse" | "fill" | "numeric" | "math" | "order" | "short";

export interface QuizQuestion {
  id: string;
  kind: QuestionKind | string;
  answer?: unknown;
  accept?: unknown;
  choices?: readonly { id: string; md?: string }[];
  unit?: string;
  tolerance?: number;
  points?: number;
  topic?: string;
  explanation_md?: string;
  expected_md?: string;
}

export interface CheckResult {
  correct: boolean;
  score: number;
  max: number;
  explanation_md?: string;
  expected: string;
  feedback_md?: string;
  needsJudge?: true;
}

const round2 = (n: number) => Math.round(n * 100) / 100;
const pointsOf = (q: QuizQuestion) => (typeof q.points === "number" && Number.isFinite(q.points) && q.points >= 0 ? q.points : 1);
const str = (v: unknown) => (v === null || v === undefined ? "" : String(v));

function flat(v: unknown): string[] {
  if (Array.isArray(v)) return v.flatMap(flat);
  if (v === null || v === undefined) return [];
  return [String(v)];
}

function listOf(v: unknown, separators: RegExp = /,/): string[] {
  if (Array.isArray(v)) return v.map(str).map((s) => s.trim()).filter((s) => s !== "");
  return str(v)
    .split(separators)
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/** The choice id an answer names: its id, its id in any case, or its text. */
export function resolveChoice(q: QuizQuestion, answer: unknown): string {
  const text = str(answer);
  const choices = q.choices ?? [];
  if (choices.some((c) => c.id === text)) return text;
  const lower = text.trim().toLowerCase();
  const byId = choices.find((c) => c.id.trim().toLowerCase() === lower);
  if (byId) return byId.id;
  const norm = normalizeText(text);
  const byText = norm === "" ? undefined : choices.find((c) => normalizeText(c.md ?? "") === norm);
  return byText ? byText.id : text;
}

const TRUE_WORDS = new Set(["true", "t", "yes", "y", "1", "correct", "vrai", "verdadero", "wahr"]);
const FALSE_WORDS = new Set(["false", "f", "no", "n", "0", "incorrect", "faux", "falso", "falsch"]);

function truth(v: unknown): boolean | null {
  if (typeof v === "boolean") return v;
  const w = str(v).trim().toLowerCase();
  if (TRUE_WORDS.has(w)) return true;
  if (FALSE_WORDS.has(w)) return false;
  return null;
}

type Graded = { fraction: number; feedback?: string; needsJudge?: true };

function grade(q: QuizQuestion, answer: unknown, say: Say): Graded {
  switch (q.kind) {
    case "mcq":
      return { fraction: resolveChoice(q, answer) === str(q.answer) ? 1 : 0 };
    case "multi": {
      const key = new Set(listOf(q.answer));
      const chosen = new Set(listOf(answer).map((a) => resolveChoice(q, a)));
      let right = 0;
      let wrong = 0;
      for (const c of chosen) {
        if (key.has(c)) right++;
        else wrong++;
      }
      if (right === key.size && wrong === 0) return { fraction: 1 };
      return {
        fraction: key.size === 0 ? 0 : (right - wrong) / key.size,
        feedback: wrong > 0 ? say("check.someWrong", {}) : say("check.missedOne", {}),
      };
    }
    case "truefalse": {
      const given = truth(answer);
      if (given === null) return { fraction: 0, feedback: say("check.trueOrFalse", {}) };
      return { fraction: given === truth(q.answer) ? 1 : 0 };
    }
    case "fill":
      return gradeFill(q, answer);
    case "numeric":
      return gradeNumeric(q, answer, say);
    case "math": {
      const text = Array.isArray(answer) ? answer.map(str).join(", ") : str(answer);
      if (text.trim() === "") return { fraction: 0, feedback: say("check.enterAnswer", {}) };
      const key = Array.isArray(q.answer) ? q.answer.map(str).join(", ") : str(q.answer);
      let unreadable: string | undefined;
      for (const form of [key, ...flat(q.accept)]) {
        const r = mathListEquivalent(form, text);
        if (r.equivalent) return { fraction: 1 };
        if (r.unreadable === "answer" && unreadable === undefined) unreadable = r.detail;
      }
      return unreadable === undefined ? { fraction: 0 } : { fraction: 0, feedback: say("check.unreadable", { detail: unreadable }) };
    }
    case "order": {
      const key = listOf(q.answer);
      const given = listOf(answer).map((a) => resolveChoice(q, a));
      const same = key.filter((k, i) => given[i] === k).length;
      if (same === key.length && given.length === key.length) return { fraction: 1 };
      return { fraction: key.length ? same / key.length : 0, feedback: say("check.inPlace", { count: same, total: key.length }) };
    }
    default: {
      const forms = [...flat(q.answer), ...flat(q.accept)];
      if (forms.some((f) => sameText(f, str(answer)))) return { fraction: 1 };
      return { fraction: 0, needsJudge: true };
    }
  }
}

function gradeFill(q: QuizQuestion, answer: unknown): Graded {
  const key = Array.isArray(q.answer) ? q.answer.map(str) : [str(q.answer)];
  const accept = Array.isArray(q.accept) ? q.accept : q.accept === undefined || q.accept === null ? [] : [q.accept];
  if (key.length > 1) {
    const given = Array.isArray(answer) ? answer.map(str) : str(answer).split(/[;|]/);
    const right = key.filter((k, i) => {
      const a = (given[i] ?? "").trim();
      return sameText(k, a) || flat(accept[i]).some((alt) => sameText(alt, a));
    }).length;
    return { fraction: right / key.length };
  }
  const a = Array.isArray(answer) ? answer.map(str).join(" ") : str(answer);
  return { fraction: [...key, ...flat(accept)].some((k) => sameText(k, a)) ? 1 : 0 };
}

function numericKey(q: QuizQuestion): { value: number; unit: string } | null {
  const unit = typeof q.unit === "string" ? q.unit.trim() : "";
  if (typeof q.answer === "number") return Number.isFinite(q.answer) ? { value: q.answer, unit } : null;
  if (typeof q.answer !== "string") return null;
  const read = parseNumber(q.answer);
  return read ? { value: read.value, unit: unit || read.unit } : null;
}

function gradeNumeric(q: QuizQuestion, answer: unknown, say: Say): Graded {
  const key = numericKey(q);
  if (!key) return { fraction: 0, feedback: say("check.noNumericKey", {}) };
  const given = typeof answer === "number" ? (Number.isFinite(answer) ? { value: answer, unit: "" } : null) : parseNumber(str(answer));
  if (!given) return { fraction: 0, feedback: say("check.enterNumber", {}) };
  if (key.unit !== "" && given.unit !== "" && !sameUnit(key.unit, given.unit)) {
    return { fraction: 0, feedback: say("check.units", { unit: key.unit }) };
  }
  if (key.unit === "" && given.unit !== "" && given.unit !== "%") return { fraction: 0, feedback: say("check.noUnit", {}) };
  const tolerance = typeof q.tolerance === "number" && q.tolerance >= 0 ? q.tolerance : undefined;
  return { fraction: approxEqual(given.value, key.value, tolerance) ? 1 : 0 };
}

export function checkAnswer(question: QuizQuestion, answer: unknown, say: Say = englishText): CheckResult {
  const max = pointsOf(question);
  const g = grade(question, answer, say);
  const result: CheckResult = {
    correct: g.fraction >= 1,
    score: round2(Math.min(1, Math.max(0, g.fraction)) * max),
    max,
    explanation_md: question.explanation_md,
    expected: expectedText(question, say),
  };
  if (g.feedback !== undefined) result.feedback_md = g.feedback;
  if (g.needsJudge) result.needsJudge = true;
  return result;
}

export function expectedText(q: QuizQuestion, say: Say = englishText): string {
  if (q.answer === undefined || q.answer === null) return q.expected_md ?? "";
  const choiceText = (id: string) => q.choices?.find((c) => c.id === id)?.md ?? id;
  switch (q.kind) {
    case "mcq":
      return choiceText(str(q.answer));
    case "multi":
      return listOf(q.answer).map(choiceText).join(", ");
    case "order":
      return listOf(q.answer).map(choiceText).join(" → ");
    case "truefalse":
      return truth(q.answer) ? say("check.true", {}) : say("check.false", {});
    case "numeric": {
      const unit = typeof q.unit === "string" ? q.unit.trim() : "";
      return unit ? `${str(q.answer)} ${unit}` : str(q.answer);
    }
    default:
      return Array.isArray(q.answer) ? q.answer.map(str).join(", ") : str(q.answer);
  }
}

export interface AttemptSummary {
  score: number;
  max: number;
  byTopic: Record<string, { score: number; max: number }>;
  missed: string[];
}

/** Results by question id (or in the questions' order). */
export function summarizeAttempt(
  questions: readonly QuizQuestion[],
  results: Readonly<Record<string, CheckResult | undefined>> | readonly (CheckResult | undefined)[],
): AttemptSummary {
  const resultOf = (q: QuizQuestion, i: number) => (Array.isArray(results) ? results[i] : (results as Record<string, CheckResult | undefined>)[q.id]);
  let score = 0;
  let max = 0;
  const topics = new Map<string, { score: number; max: number }>();
  const missed: string[] = [];
  questions.forEach((q, i) => {
    const r = resultOf(q, i);
    const points = pointsOf(q);
    const topic = typeof q.topic === "string" && q.topic.trim() !== "" ? q.topic : "General";
    const t = topics.get(topic) ?? { score: 0, max: 0 };
    topics.set(topic, t);
    score += r?.score ?? 0;
    max += points;
    t.score = round2(t.score + (r?.score ?? 0));
    t.max = round2(t.max + points);
    if (!r?.correct) missed.push(q.id);
  });
  return { score: round2(score), max: round2(max), byTopic: Object.fromEntries(topics), missed };
}
