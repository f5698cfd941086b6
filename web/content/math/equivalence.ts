// Whether two formulas say the same thing: both are evaluated at seeded random points and
// compared; equations compare up to a constant factor (y = 2x is 2x − y = 0).
import { compileExpr, ExprError, parse, seededRandom, variablesOf, type Compiled, type Expr } from "./expr";
import { latexToExpr, looksLikeLatex } from "./latex";

export interface EquivalenceOptions {
  points?: number;
  seed?: number;
  tolerance?: number;
}

export interface Equivalence {
  equivalent: boolean;
  /** Why the formulas could not be compared. */
  message?: string;
  /** Which side could not be read, and the reader's own message. */
  unreadable?: "key" | "answer";
  detail?: string;
}

type Side = { kind: "equation" | "expression"; expr: Expr };

const NAMED = /^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=([^=]*)$/;

function sides(text: string): { left: string; right: string | null } {
  const first = text.indexOf("=");
  if (first < 0) return { left: text, right: null };
  const second = text.indexOf("=", first + 1);
  if (second >= 0) throw new ExprError('Too many "=" signs', second);
  return { left: text.slice(0, first), right: text.slice(first + 1) };
}

function readSide(text: string): Side {
  const { left, right } = sides(text);
  if (right === null) return { kind: "expression", expr: parse(left) };
  if (left.trim() === "") throw new ExprError('Missing left side of "="', left.length);
  if (right.trim() === "") throw new ExprError('Missing right side of "="', left.length);
  const l = parse(left);
  const r = parse(right);
  return { kind: "equation", expr: { type: "operation", op: "-", a: l, b: r } };
}

// "y = 2x" against "2x": the name on the left is only a label.
function rightOfNamed(text: string): string | null {
  const m = NAMED.exec(text);
  if (!m || m[1] === "pi" || m[1] === "e") return null;
  return m[2] as string;
}

function read(text: string, who: "key" | "answer"): Side | Equivalence {
  try {
    return readSide(text);
  } catch (err) {
    if (!(err instanceof ExprError)) throw err;
    const lead = who === "key" ? "The answer key is not a valid expression: " : "Couldn't read your answer: ";
    return { equivalent: false, message: lead + err.message, unreadable: who, detail: err.message };
  }
}

export function mathEquivalent(key: string, answer: string, options: EquivalenceOptions = {}): Equivalence {
  const points = options.points ?? 12;
  const tolerance = options.tolerance ?? 1e-6;
  let k = looksLikeLatex(key) ? safeLatex(key) : key;
  let a = looksLikeLatex(answer) ? safeLatex(answer) : answer;
  if (k.includes("=") && !a.includes("=")) k = rightOfNamed(k) ?? k;
  else if (a.includes("=") && !k.includes("=")) a = rightOfNamed(a) ?? a;

  const ks = read(k, "key");
  if (!("kind" in ks)) return ks;
  const as = read(a, "answer");
  if (!("kind" in as)) return as;
  if (ks.kind !== as.kind) return { equivalent: false };

  const names = [...new Set([...variablesOf(ks.expr), ...variablesOf(as.expr)])];
  const fk = compileExpr(ks.expr);
  const fa = compileExpr(as.expr);
  return trial(fk, fa, names, ks.kind === "equation", points, tolerance, options.seed ?? 24301);
}

function safeLatex(text: string): string {
  try {
    return latexToExpr(text);
  } catch (err) {
    // Too deep to convert: the parser then reports the text itself.
    if (err instanceof ExprError) return text;
    throw err;
  }
}

function trial(fk: Compiled, fa: Compiled, names: string[], equation: boolean, points: number, tolerance: number, seed: number): Equivalence {
  const random = seededRandom(seed);
  const scope: Record<string, number> = {};
  let usable = 0;
  let firstRatio: number | null = null;
  for (let t = 0; t < points * 8 && usable < points; t++) {
    for (const n of names) scope[n] = t % 2 === 0 ? -3 + 6 * random() : 0.1 + 2.9 * random();
    const kv = fk(scope);
    const av = fa(scope);
    if (!Number.isFinite(kv)) {
      if (Number.isFinite(av) && t % 2 === 1 && names.length === 0) return { equivalent: false };
      continue;
    }
    usable++;
    if (!Number.isFinite(av)) return { equivalent: false };
    if (equation) {
      const tinyK = Math.abs(kv) < 1e-9;
      const tinyA = Math.abs(av) < 1e-9;
      if (tinyK || tinyA) {
        if (tinyK !== tinyA) return { equivalent: false };
        continue;
      }
      const ratio = av / kv;
      if (firstRatio === null) firstRatio = ratio;
      else if (Math.abs(ratio - firstRatio) > tolerance * Math.max(1, Math.abs(firstRatio))) return { equivalent: false };
    } else if (Math.abs(kv - av) > tolerance * Math.max(1, Math.abs(kv), Math.abs(av))) {
      return { equivalent: false };
    }
  }
  if (usable >= Math.min(points, 4)) return { equivalent: true };
  return { equivalent: false, message: "Couldn't find points where both expressions are defined." };
}

/** Splits at top-level "," and ";" and at " or ". */
export function splitMathList(text: string): string[] {
  const items: string[] = [];
  let depth = 0;
  let cur = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i] as string;
    if (c === "(" || c === "[" || c === "{") depth++;
    else if ((c === ")" || c === "]" || c === "}") && depth > 0) depth--;
    if (depth === 0 && (c === "," || c === ";")) {
      items.push(cur);
      cur = "";
      continue;
    }
    if (depth === 0 && /\s/.test(c)) {
      const m = /^\s+or\s+/i.exec(text.slice(i, i + 64));
      if (m) {
        items.push(cur);
        cur = "";
        i += m[0].length - 1;
        continue;
      }
    }
    cur += c;
  }
  items.push(cur);
  return items.map((s) => s.trim()).filter((s) => s !== "");
}

export function mathListEquivalent(key: string, answer: string, options: EquivalenceOptions = {}): Equivalence {
  const keys = splitMathList(key);
  const answers = splitMathList(answer);
  if (keys.length <= 1 && answers.length <= 1) return mathEquivalent(key, answer, options);
  if (keys.length !== answers.length) return { equivalent: false };
  const used = new Set<number>();
  let unreadable: Equivalence | null = null;
  for (const k of keys) {
    let found = false;
    for (let j = 0; j < answers.length && !found; j++) {
      if (used.has(j)) continue;
      const r = mathEquivalent(k, answers[j] as string, options);
      if (r.equivalent) {
        used.add(j);
        found = true;
      } else if (r.unreadable && !unreadable) {
        unreadable = r;
      }
    }
    if (!found) return unreadable ?? { equivalent: false };
  }
  return { equivalent: true };
}
