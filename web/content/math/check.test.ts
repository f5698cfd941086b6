import { describe, expect, it } from "vitest";
import { checkAnswer, expectedText, summarizeAttempt, type QuizQuestion } from "./check";
import { mathEquivalent, mathListEquivalent } from "./equivalence";
import { normalizeText, parseNumber, sameText, sameUnit } from "./numbers";

const choices = [
  { id: "a", md: "Paris" },
  { id: "b", md: "Lyon" },
  { id: "c", md: "Nice" },
  { id: "d", md: "Lille" },
];

describe("formula equivalence", () => {
  it.each([
    ["x^2-1", "(x-1)(x+1)", true],
    ["2x", "x*2", true],
    ["y = 2x", "2x", true],
    ["2x", "y = 2x", true],
    ["y = 2x", "2x - y = 0", true],
    ["y = 2x", "y = 3x", false],
    ["sin^2 x + cos^2 x", "1", true],
    ["sqrt(x)", "x^(1/2)", true],
    ["\\frac{x}{2}", "x/2", true],
    ["e^(ln x)", "x", true],
    ["x+1", "x+1.001", false],
    ["x = 2", "2", true],
    ["x = 2", "3", false],
    ["pi = 3.14", "pi", false],
  ])("%s ≡ %s: %s", (key, answer, equivalent) => {
    expect(mathEquivalent(key, answer).equivalent).toBe(equivalent);
  });

  it("explains what could not be compared", () => {
    expect(mathEquivalent("x = = 1", "x")).toMatchObject({ equivalent: false, message: 'The answer key is not a valid expression: Too many "=" signs (at position 5)' });
    expect(mathEquivalent("x", "x +")).toMatchObject({ equivalent: false, unreadable: "answer", message: "Couldn't read your answer: Expression ends too early (at position 4)" });
    expect(mathEquivalent("x = 1", "= 1").message).toBe('Couldn\'t read your answer: Missing left side of "=" (at position 1)');
    expect(mathEquivalent("sqrt(-1 - x^2)", "sqrt(-2 - x^2)")).toEqual({ equivalent: false, message: "Couldn't find points where both expressions are defined." });
  });

  it("matches lists in any order, item by item", () => {
    expect(mathListEquivalent("2, -3", "x = -3 or x = 2").equivalent).toBe(true);
    expect(mathListEquivalent("2, -3", "-3; 2").equivalent).toBe(true);
    expect(mathListEquivalent("(1, 2), 3", "3, (2, 1)").equivalent).toBe(false);
    expect(mathListEquivalent("1, 2", "1, 2, 3").equivalent).toBe(false);
    expect(mathListEquivalent("x, x", "x, 2x").equivalent).toBe(false);
  });
});

describe("numbers and texts", () => {
  it.each([
    ["1,000", { value: 1000, unit: "" }],
    ["1,234,567.5 kg", { value: 1234567.5, unit: "kg" }],
    ["1,5", { value: 1.5, unit: "" }],
    ["3 × 10^2 m", { value: 300, unit: "m" }],
    ["2.1x10^(-3) s", { value: 0.0021, unit: "s" }],
    ["−4 kg", { value: -4, unit: "kg" }],
    ["1/2", { value: 0.5, unit: "" }],
    ["50%", { value: 50, unit: "%" }],
    ["5 eV", { value: 5, unit: "eV" }],
    ["2pi", { value: 2 * Math.PI, unit: "" }],
    ["2 e", { value: 2 * Math.E, unit: "" }],
    ["3²", { value: 9, unit: "" }],
    ["\\frac{3}{4}", { value: 0.75, unit: "" }],
    ["2 + 3", { value: 5, unit: "" }],
    ["x", null],
    ["1/0", null],
    ["", null],
  ])("parseNumber(%j)", (text, expected) => {
    const r = parseNumber(text);
    if (expected === null) expect(r).toBeNull();
    else {
      expect(r?.unit).toBe(expected.unit);
      expect(r?.value).toBeCloseTo(expected.value, 12);
    }
  });

  it("compares texts and units the way a teacher would", () => {
    expect(normalizeText(" “Photo-Synthesis”, 3,5 and -2!")).toBe("photo synthesis 3.5 and -2");
    expect(sameText("The Mitochondria.", "the mitochondria")).toBe(true);
    expect(sameText("0.50", "1/2")).toBe(true);
    expect(sameText("5 m", "5")).toBe(false);
    expect(sameText("...", "!!!")).toBe(false);
    expect(sameUnit("m/s^2", "m / s2")).toBe(true);
    expect(sameUnit("µm", "μm")).toBe(true);
    expect(sameUnit("kN·m", "kn*m")).toBe(true);
  });
});

describe("checking answers", () => {
  const q = (kind: string, rest: Partial<QuizQuestion> = {}): QuizQuestion => ({ id: "q1", kind, ...rest });
  const ordered = q("order", { answer: ["a", "b", "c", "d"], choices });

  it.each<[string, QuizQuestion, unknown, { score: number; correct: boolean; feedback_md?: string; needsJudge?: true }]>([
    ["mcq by id", q("mcq", { answer: "b", choices }), "b", { score: 1, correct: true }],
    ["mcq by id in another case", q("mcq", { answer: "b", choices }), " B ", { score: 1, correct: true }],
    ["mcq by the choice's text", q("mcq", { answer: "a", choices, points: 2 }), "paris", { score: 2, correct: true }],
    ["mcq wrong", q("mcq", { answer: "a", choices }), "c", { score: 0, correct: false }],
    ["multi all", q("multi", { answer: ["a", "c"], choices }), "c, a", { score: 1, correct: true }],
    ["multi missed one", q("multi", { answer: ["a", "c"], choices, points: 4 }), ["a"], { score: 2, correct: false, feedback_md: "You missed at least one correct choice." }],
    ["multi with a wrong one", q("multi", { answer: ["a", "b", "c"], choices }), "a,b,d", { score: 0.33, correct: false, feedback_md: "Some of your choices are not correct." }],
    ["multi more wrong than right", q("multi", { answer: ["a"], choices }), "a,b,c", { score: 0, correct: false, feedback_md: "Some of your choices are not correct." }],
    ["truefalse word", q("truefalse", { answer: true }), "Vrai", { score: 1, correct: true }],
    ["truefalse false", q("truefalse", { answer: false }), "no", { score: 1, correct: true }],
    ["truefalse neither", q("truefalse", { answer: true }), "maybe", { score: 0, correct: false, feedback_md: "Answer True or False." }],
    ["fill one blank", q("fill", { answer: "Mitochondria", accept: ["mitochondrion"] }), "Mitochondrion?", { score: 1, correct: true }],
    ["fill blanks", q("fill", { answer: ["red", "blue", "green"], accept: [[], ["navy"]] }), "Red; navy | yellow", { score: 0.67, correct: false }],
    ["fill blanks as a list", q("fill", { answer: ["1", "2"] }), ["1.0", "2"], { score: 1, correct: true }],
    ["numeric with tolerance", q("numeric", { answer: 9.81, tolerance: 0.05, unit: "m/s^2" }), "9.8 m/s²", { score: 1, correct: true }],
    ["numeric without a unit", q("numeric", { answer: 300, unit: "m" }), "3 × 10^2", { score: 1, correct: true }],
    ["numeric off", q("numeric", { answer: 9.81 }), "9.9", { score: 0, correct: false }],
    ["numeric wrong unit", q("numeric", { answer: 5, unit: "kg" }), "5 g", { score: 0, correct: false, feedback_md: "Check your units: the answer is in kg." }],
    ["numeric unit not taken", q("numeric", { answer: 5 }), "5 kg", { score: 0, correct: false, feedback_md: "This answer doesn't take a unit." }],
    ["numeric percent", q("numeric", { answer: 50 }), "50%", { score: 1, correct: true }],
    ["numeric unreadable", q("numeric", { answer: 5 }), "five", { score: 0, correct: false, feedback_md: "Enter a number, like 3.5, 1/2 or 2.1e-3." }],
    ["numeric without key", q("numeric", { answer: "lots" }), "5", { score: 0, correct: false, feedback_md: "This question has no numeric answer key." }],
    ["numeric key as text", q("numeric", { answer: "1,200 km" }), "1200 km", { score: 1, correct: true }],
    ["math", q("math", { answer: "x^2 - 1" }), "(x-1)(x+1)", { score: 1, correct: true }],
    ["math accepted form", q("math", { answer: "y = 2x", accept: ["2x"] }), "\\frac{4x}{2}", { score: 1, correct: true }],
    ["math list", q("math", { answer: ["2", "-3"] }), "-3 or 2", { score: 1, correct: true }],
    ["math wrong", q("math", { answer: "x^2" }), "2x", { score: 0, correct: false }],
    ["math unreadable", q("math", { answer: "x^2" }), "x^", { score: 0, correct: false, feedback_md: "Couldn't read your answer: Expression ends too early (at position 3)" }],
    ["math empty", q("math", { answer: "x^2" }), "  ", { score: 0, correct: false, feedback_md: "Enter an answer." }],
    ["order right", ordered, ["a", "b", "c", "d"], { score: 1, correct: true }],
    ["order by texts", ordered, "Paris, Lyon, Nice, Lille", { score: 1, correct: true }],
    ["order partly", ordered, ["a", "c", "b", "d"], { score: 0.5, correct: false, feedback_md: "2 of 4 in the right place." }],
    ["order short", ordered, ["a", "b", "c"], { score: 0.75, correct: false, feedback_md: "3 of 4 in the right place." }],
    ["short match", q("short", { answer: "Photosynthesis", accept: ["photo-synthesis"] }), "Photo synthesis!", { score: 1, correct: true }],
    ["short for the judge", q("short", { answer: "Photosynthesis" }), "plants make food", { score: 0, correct: false, needsJudge: true }],
  ])("%s", (_name, question, answer, expected) => {
    const r = checkAnswer(question, answer);
    expect({ score: r.score, correct: r.correct, feedback_md: r.feedback_md, needsJudge: r.needsJudge }).toEqual(expected);
    expect(r.max).toBe(question.points ?? 1);
  });

  it("says what was expected", () => {
    expect(expectedText(q("mcq", { answer: "b", choices }))).toBe("Lyon");
    expect(expectedText(q("multi", { answer: "a, c", choices }))).toBe("Paris, Nice");
    expect(expectedText(q("order", { answer: ["c", "a"], choices }))).toBe("Nice → Paris");
    expect(expectedText(q("truefalse", { answer: false }))).toBe("False");
    expect(expectedText(q("numeric", { answer: 9.81, unit: "m/s²" }))).toBe("9.81 m/s²");
    expect(expectedText(q("fill", { answer: ["x", "y"] }))).toBe("x, y");
    expect(expectedText(q("short", { expected_md: "Any *good* reason" }))).toBe("Any *good* reason");
    const r = checkAnswer(q("mcq", { answer: "b", choices, explanation_md: "Because." }), "a");
    expect([r.expected, r.explanation_md]).toEqual(["Lyon", "Because."]);
  });

  it("passes feedback through the caller's translator", () => {
    const say = (key: string, params: Record<string, string | number>) => `[${key} ${JSON.stringify(params)}]`;
    expect(checkAnswer(q("order", { answer: ["a", "b"] }), ["b", "a"], say).feedback_md).toBe('[check.inPlace {"count":0,"total":2}]');
    expect(checkAnswer(q("truefalse", { answer: true }), "yes", say).expected).toBe("[check.true {}]");
  });

  it("summarises an attempt by topic", () => {
    const questions: QuizQuestion[] = [
      { id: "1", kind: "mcq", answer: "a", choices, topic: "Cities", points: 2 },
      { id: "2", kind: "multi", answer: ["a", "c"], choices, topic: "Cities" },
      { id: "3", kind: "numeric", answer: 3 },
      { id: "4", kind: "short", answer: "x", topic: "__proto__" },
    ];
    const results = { "1": checkAnswer(questions[0]!, "a"), "2": checkAnswer(questions[1]!, "a"), "4": checkAnswer(questions[3]!, "x") };
    const s = summarizeAttempt(questions, results);
    expect(s).toEqual({
      score: 3.5,
      max: 5,
      byTopic: { Cities: { score: 2.5, max: 3 }, General: { score: 0, max: 1 }, ["__proto__"]: { score: 1, max: 1 } },
      missed: ["2", "3"],
    });
    expect(({} as Record<string, unknown>).score).toBeUndefined();
  });
});
