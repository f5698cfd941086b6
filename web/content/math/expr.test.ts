import { describe, expect, it } from "vitest";
import { compile, EXPR_LIMITS, ExprError, exprSize, parse, seededRandom, tryCompile, variablesOf } from "./expr";
import { latexToExpr, looksLikeLatex, parseMath } from "./latex";
import { mathEquivalent } from "./equivalence";
import { parseNumber } from "./numbers";
import { checkAnswer } from "./check";

const value = (text: string, scope: Record<string, number> = {}) => compile(text)(scope);

describe("reading and evaluating expressions", () => {
  it.each([
    ["2e3", {}, 2000],
    ["2E-3", {}, 0.002],
    ["2e", {}, 2 * Math.E],
    ["2e+x", { x: 1 }, 2 * Math.E + 1],
    // An exponent followed by "." is no exponent: the word e3 then splits as e·3.
    ["2e3.5", {}, 2 * Math.E * 3 * 0.5],
    [".5x", { x: 4 }, 2],
    ["xy", { x: 2, y: 3 }, 6],
    ["sinx", { x: 1 }, Math.sin(1)],
    ["sin x cos x", { x: 1 }, Math.sin(1) * Math.cos(1)],
    ["sin 2x", { x: 3 }, Math.sin(2) * 3],
    ["2pi", {}, 2 * Math.PI],
    ["tau/2", {}, Math.PI],
    ["x_1 + x_2", { x_1: 1, x_2: 2 }, 3],
    ["|x|+1", { x: -2 }, 3],
    ["2|x|", { x: -2 }, 4],
    ["|x - |y||", { x: 1, y: -3 }, 2],
    ["-x^2", { x: 3 }, -9],
    ["2^3^2", {}, 512],
    ["2^-1", {}, 0.5],
    ["sin^2 x + cos^2 x", { x: 0.7 }, 1],
    ["[x+1]{2}", { x: 1 }, 4],
    ["log(100)", {}, 2],
    ["log10(1000)", {}, 3],
    ["log(8, 2)", {}, 3],
    ["ln e", {}, 1],
    ["arctan(1)", {}, Math.PI / 4],
    ["atan(1, 5)", {}, Math.PI / 4],
    ["max(1, 7, 3) - min(4, 2)", {}, 5],
    ["sgn(-3) + sign(0)", {}, -1],
    ["(-8)^(1/3)", {}, -2],
    ["(-8)^(2/3)", {}, 4],
    ["(-8)^(1/2)", {}, NaN],
    ["3·4 − 2×3 ÷ 2", {}, 9],
    ["π r²", { r: 2 }, 4 * Math.PI],
    ["√(16) + 2**3", {}, 12],
    ["x + q", { x: 1 }, NaN],
    ["constructor + 1", {}, NaN],
  ])("%s", (text, scope, expected) => {
    if (Number.isNaN(expected)) expect(value(text, scope)).toBeNaN();
    else expect(value(text, scope)).toBeCloseTo(expected, 12);
  });

  it("keeps the tree's shape: constants fold only at compile time, declared names win", () => {
    expect(parse("2x")).toEqual({ type: "operation", op: "*", a: { type: "number", v: 2 }, b: { type: "variable", name: "x", pos: 1 } });
    expect(variablesOf(parse("b*a + sin(a) + theta + e"))).toEqual(["a", "b", "theta"]);
    // "e" declared as a variable is no longer Euler's number; "amp" stays one word.
    expect(compile("e*amp", ["e", "amp"])({ e: 2, amp: 5 })).toBe(10);
    expect(variablesOf(parse("ampx", { vars: ["amp"] }))).toEqual(["amp", "x"]);
  });

  it.each([
    ["", "Empty expression (at position 1)"],
    ["()", "Empty parentheses (at position 1)"],
    ["(x", 'Missing closing ")" (at position 3)'],
    ["(x y,", 'Expected closing ")" but found "," (at position 5)'],
    ["x)", 'Unmatched ")" (at position 2)'],
    ["x,", 'Unexpected "," (at position 2)'],
    ["2 # 3", 'Unexpected character "#" (at position 3)'],
    ["x + ", "Expression ends too early (at position 5)"],
    ["x * )", 'Expected a number, variable or "(" but found ")" (at position 5)'],
    ["sin()", "sin() needs an argument (at position 4)"],
    ["2 + sin", "sin needs an argument (at position 5)"],
    ["sin(x", 'Missing closing ")" for sin( (at position 6)'],
    ["|x", 'Missing closing "|" (at position 3)'],
    ["sin(1, 2)", "sin takes 1 argument, got 2 (at position 1)"],
    ["log(1, 2, 3)", "log takes 1 to 2 arguments, got 3 (at position 1)"],
  ])("error for %j", (text, message) => {
    const err = (() => {
      try {
        parse(text);
      } catch (e) {
        return e;
      }
    })();
    expect(err).toBeInstanceOf(ExprError);
    expect((err as ExprError).name).toBe("ExprError");
    expect((err as ExprError).message).toBe(message);
  });

  it("checks variables against the declared list", () => {
    expect(tryCompile("x + k", ["x", "a"])).toEqual({ ok: false, error: 'Unknown variable "k" (use x, a) (at position 5)', pos: 4 });
    expect(tryCompile("k", [])).toEqual({ ok: false, error: 'Unknown variable "k" (at position 1)', pos: 0 });
    const ok = tryCompile("a x", ["x", "a"]);
    expect(ok.ok && ok.fn({ x: 2, a: 3 })).toBe(6);
    // Missing or non-numeric scope values read as NaN.
    expect(compile("x + 1")({ x: "2" })).toBeNaN();
  });

  it("stops at the nesting and size limits with its own error", () => {
    const deep = "(".repeat(3000) + "x" + ")".repeat(3000);
    expect(() => parse(deep)).toThrow(/nested too deeply/);
    expect(() => parse("-".repeat(5000) + "x")).toThrow(/nested too deeply/);
    expect(() => parse("x+".repeat(EXPR_LIMITS.steps) + "x")).toThrow(/too long/);
    // A long flat sum is fine and evaluates without deep recursion.
    expect(compile(Array(1500).fill("x").join("+"))({ x: 1 })).toBe(1500);
  });
});

describe("LaTeX", () => {
  it.each([
    ["\\frac{1}{2}x^{2}", "((1)/(2))x^(2)"],
    ["$\\sqrt[3]{x}$", "((x)^(1/(3)))"],
    ["\\sqrt{x+1}", "sqrt(x+1)"],
    ["\\log_2 8", "(1/ln(2)) ln 8"],
    ["\\left( \\alpha \\cdot \\beta \\right)", "( alpha * beta )"],
    ["x_{1} + x_{i+1}", "x_1 + x"],
    ["\\text{area} = \\pi r^2", "= pi r^(2)"],
    ["\\operatorname{sin} \\varepsilon", "sin epsilon"],
  ])("%s", (tex, plain) => {
    expect(looksLikeLatex(tex)).toBe(true);
    expect(latexToExpr(tex)).toBe(plain);
  });

  it("evaluates what it reads, and leaves unknown commands to fail", () => {
    expect(compileTex("\\dfrac{\\sin^2 x}{2} \\times 4", { x: 1 })).toBeCloseTo(2 * Math.sin(1) ** 2, 12);
    expect(compileTex("\\sqrt[3]{-8}")).toBeCloseTo(-2, 12);
    expect(() => parseMath("\\foo{x}")).toThrow(ExprError);
    expect(looksLikeLatex("x^2 + 1")).toBe(false);
  });
});

function compileTex(tex: string, scope: Record<string, number> = {}) {
  return compile(latexToExpr(tex))(scope);
}

describe("untrusted input", () => {
  const ALPHABET = [
    ..."0123456789xyzet+-*/^()[]{}|,.= eE_",
    "sin", "sqrt", "log", "pi", "\\frac", "\\sqrt", "\\left", "{", "}", "$", "²", "√", "π", "−", "×", "10^", "\\", "#", "é", "😀",
  ];

  it("never throws anything but ExprError and never builds a tree past the step limit", () => {
    const random = seededRandom(7);
    const pick = () => ALPHABET[Math.floor(random() * ALPHABET.length)] as string;
    for (let n = 0; n < 400; n++) {
      const length = n < 20 ? 2000 : Math.floor(random() * 200);
      let text = "";
      // Some inputs are deeply nested on purpose.
      if (n % 10 === 0) text = (random() < 0.5 ? "(" : "-").repeat(Math.floor(random() * 1990));
      while (text.length < length) text += pick();
      text = text.slice(0, 2000);
      for (const run of [
        () => exprSize(parseMath(text)),
        () => compile(text)({ x: 1, y: 2, z: 3 }),
        () => parseNumber(text),
        () => mathEquivalent(text, "x+1"),
        () => checkAnswer({ id: "q", kind: "math", answer: "x^2" }, text),
        () => checkAnswer({ id: "q", kind: "numeric", answer: 3 }, text),
      ]) {
        try {
          run();
        } catch (err) {
          if (!(err instanceof ExprError)) throw new Error(`${String(err)} for ${JSON.stringify(text.slice(0, 80))}…`);
        }
      }
      try {
        expect(exprSize(parseMath(text))).toBeLessThanOrEqual(EXPR_LIMITS.steps);
      } catch (err) {
        if (!(err instanceof ExprError)) throw err;
      }
    }
  });
});
